# Rasterising our SVG artwork at build time.
#
#   auralith_rasterize_svg(SOURCE <file.svg> OUTPUT <file.png|file.jpg> WIDTH <w> HEIGHT <h>)
#
# adds a build rule that renders the SVG to exactly w x h pixels with Debian's rsvg-convert: a PNG
# with alpha, or a JPEG of quality 90 (through ImageMagick's convert, over black). The output lies
# in the build tree; a target must depend on it. Configuring fails when a tool is missing.

find_program(AURALITH_RSVG_CONVERT rsvg-convert REQUIRED)
# Debian's ImageMagick, not whatever else is called convert earlier on the PATH.
find_program(AURALITH_IMAGEMAGICK_CONVERT convert PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

function(auralith_rasterize_svg)
  cmake_parse_arguments(ARG "" "SOURCE;OUTPUT;WIDTH;HEIGHT" "" ${ARGN})
  if(NOT ARG_SOURCE OR NOT ARG_OUTPUT OR NOT ARG_WIDTH OR NOT ARG_HEIGHT)
    message(FATAL_ERROR "auralith_rasterize_svg needs SOURCE, OUTPUT, WIDTH and HEIGHT")
  endif()
  get_filename_component(source "${ARG_SOURCE}" ABSOLUTE)
  get_filename_component(folder "${ARG_OUTPUT}" DIRECTORY)
  get_filename_component(extension "${ARG_OUTPUT}" LAST_EXT)
  string(TOLOWER "${extension}" extension)

  if(extension STREQUAL ".png")
    add_custom_command(OUTPUT "${ARG_OUTPUT}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
      COMMAND "${AURALITH_RSVG_CONVERT}" --width ${ARG_WIDTH} --height ${ARG_HEIGHT} --format png
              --output "${ARG_OUTPUT}" "${source}"
      DEPENDS "${source}"
      COMMENT "Rasterising ${ARG_OUTPUT}"
      VERBATIM)
  elseif(extension STREQUAL ".jpg" OR extension STREQUAL ".jpeg")
    set(intermediate "${ARG_OUTPUT}.png")
    add_custom_command(OUTPUT "${ARG_OUTPUT}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
      COMMAND "${AURALITH_RSVG_CONVERT}" --width ${ARG_WIDTH} --height ${ARG_HEIGHT} --format png
              --output "${intermediate}" "${source}"
      COMMAND "${AURALITH_IMAGEMAGICK_CONVERT}" "${intermediate}" -background black -flatten
              -quality 90 "${ARG_OUTPUT}"
      COMMAND "${CMAKE_COMMAND}" -E remove "${intermediate}"
      DEPENDS "${source}"
      COMMENT "Rasterising ${ARG_OUTPUT}"
      VERBATIM)
  else()
    message(FATAL_ERROR "auralith_rasterize_svg: ${ARG_OUTPUT} is neither .png nor .jpg")
  endif()
endfunction()
