# sox's LADSPA effect, with two input files merged into reference and
# primary. sox runs the plugin on its whole buffer (--buffer samples, here
# 1000: 500 frames of two channels), so zvk-process with a 500-frame buffer
# is the comparison. sox carries samples as 32-bit integers, so with 16-bit
# input the float output is compared within that conversion (1e-7), far
# below what a different block length changes.
source "$(dirname "$0")/host_test_lib.sh"
need sox
make_signals

sox --buffer 1000 -M ref16.wav prim16.wav -c 1 -b 32 -e floating-point sox.wav \
  ladspa zvktech zvktech_sidechain 1 0 0 0 0 1 100 1 60 88 0 0 1 1 1
reference_output st16.wav expected.wav 500 --set sensitivity-percent=60
"$AUDIO_CHECK" same sox.wav expected.wav 1e-7

# Float input: sox rounds it to 32-bit integers before the plugin sees it,
# which moves the quietest samples and, through the engine's block-wise
# decisions, the output (by up to 4.1e-5 over the whole demo).
sox st.wav ref.wav remix 1
sox st.wav prim.wav remix 2
sox --buffer 1000 -M ref.wav prim.wav -c 1 -b 32 -e floating-point soxfloat.wav \
  ladspa zvktech zvktech_sidechain
reference_output st.wav expectedfloat.wav 500
"$AUDIO_CHECK" same soxfloat.wav expectedfloat.wav 1e-4

# Defaults from the LADSPA hints are the module's own.
sox --buffer 1000 -M ref16.wav prim16.wav -c 1 -b 32 -e floating-point soxdefault.wav \
  ladspa zvktech zvktech_sidechain
reference_output st16.wav expecteddefault.wav 500
"$AUDIO_CHECK" same soxdefault.wav expecteddefault.wav 1e-7

# The mono plugin on one channel.
sox --buffer 1000 prim16.wav -b 32 -e floating-point soxmono.wav ladspa zvktech zvktech_mono
reference_output prim16.wav expectedmono.wav 1000
"$AUDIO_CHECK" same soxmono.wav expectedmono.wav 1e-7

# The reference steers: a silent one gives another output.
sox --buffer 1000 -M quietref16.wav prim16.wav -c 1 -b 32 -e floating-point soxquiet.wav \
  ladspa zvktech zvktech_sidechain
"$AUDIO_CHECK" differ soxdefault.wav soxquiet.wav
