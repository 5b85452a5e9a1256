# ffmpeg's lv2 filter after amerge of reference and primary. asetnsamples
# pins the frames per run() (1000, not a multiple of the engine's block), so
# zvk-process with a 1000-frame buffer must match bit for bit. Unpinned,
# ffmpeg's block sizes are its own: length, finiteness and steering only.
source "$(dirname "$0")/host_test_lib.sh"
need ffmpeg; need sox
make_signals

run_ffmpeg() {  # REF PRIM OUT FILTERS
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$1" -i "$2" \
    -filter_complex "[0:a][1:a]amerge=inputs=2${4}" -c:a pcm_f32le "$3"
}
plugin='lv2=p=urn\\:zvktech\\:sidechain'

run_ffmpeg ref16.wav prim16.wav ffpinned.wav ",asetnsamples=n=1000:p=0,$plugin:c=sensitivity_percent=50|ceiling_percent=80"
reference_output st16.wav expected.wav 1000 --set sensitivity-percent=50 --set ceiling-percent=80
"$AUDIO_CHECK" same ffpinned.wav expected.wav

run_ffmpeg ref16.wav prim16.wav ff.wav ",$plugin"
"$AUDIO_CHECK" sane ff.wav "$FRAMES"
run_ffmpeg quietref16.wav prim16.wav ffquiet.wav ",$plugin"
"$AUDIO_CHECK" differ ff.wav ffquiet.wav
