# Scales a flat 64x32 image (Cb and Cr 0x40, Y 0x64) to 32x16 with
# render_job: the result is 32x16 and as flat as the image was.
file(MAKE_DIRECTORY ${WORK})
string(REPEAT "@d" 2048 flat) # 64 x 32 pixels, two bytes a pixel
file(WRITE ${WORK}/flat.raw "${flat}")
execute_process(COMMAND ${PROGRAM} ${WORK}/flat.raw 64 32 ${WORK}/scaled.raw 32 16
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT output STREQUAL "scaled 64x32 to 32x16\n")
  message(FATAL_ERROR "render_job exited ${result}: ${output}${errors}")
endif()
file(READ ${WORK}/scaled.raw scaled HEX)
string(REPEAT "4064" 512 want)
if(NOT scaled STREQUAL want)
  message(FATAL_ERROR "the scaled image is not 32x16 of the image's grey:\n${scaled}")
endif()
