# lv2apply runs one frame per run(): its output must equal zvk-process with
# a one-frame buffer, bit for bit, for both plugins and a few settings.
source "$(dirname "$0")/host_test_lib.sh"
need lv2apply; need sox
make_signals

lv2apply -i st.wav -o lv2.wav urn:zvktech:sidechain
reference_output st.wav expected.wav 1
"$AUDIO_CHECK" same lv2.wav expected.wav

lv2apply -i st.wav -o lv2set.wav -c sensitivity_percent 40 -c reference_gain_db 30 \
  -c extra_band_enable 1 urn:zvktech:sidechain
reference_output st.wav expectedset.wav 1 --set sensitivity-percent=40 \
  --set reference-gain-db=30 --set extra-band-enable=1
"$AUDIO_CHECK" same lv2set.wav expectedset.wav

lv2apply -i mono.wav -o lv2mono.wav -c ceiling_percent 70 -c limiter_enable 0 urn:zvktech:mono
reference_output mono.wav expectedmono.wav 1 --set ceiling-percent=70 --set limiter-enable=0
"$AUDIO_CHECK" same lv2mono.wav expectedmono.wav

# The comparison tells buffer sizes apart: 480 frames is not what lv2apply did.
reference_output st.wav other.wav 480
! "$AUDIO_CHECK" same lv2.wav other.wav 2> /dev/null || fail "buffer sizes 1 and 480 gave the same output"
