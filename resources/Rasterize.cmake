# Turns SVG drawings into bitmaps at build time, so that only readable sources are
# committed. Include it from any folder; outputs go to the build tree.
#
#   auralith_rasterize_svg(SOURCE <file.svg> OUTPUT <file.png|file.jpg> WIDTH <w> HEIGHT <h>)
#
# adds a build rule that renders the drawing to exactly w x h pixels: a PNG with
# alpha, or a JPEG of quality 90 (flattened onto black, as JPEG has no alpha).
# Text in the drawings uses fonts that rsvg-convert finds through fontconfig
# ("Inter" from fonts-inter, "Liberation Sans" from fonts-liberation2).
include_guard(GLOBAL)

find_program(AURALITH_RSVG_CONVERT rsvg-convert)
if(NOT AURALITH_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert is missing: the pictures are made from SVG drawings by it. "
                      "Run scripts/setup.sh (Debian package librsvg2-bin).")
endif()

# ImageMagick's own convert: a wrapper of another name earlier on PATH is not wanted.
find_program(AURALITH_IMAGEMAGICK_CONVERT convert HINTS /usr/bin NO_DEFAULT_PATH)
if(NOT AURALITH_IMAGEMAGICK_CONVERT)
  find_program(AURALITH_IMAGEMAGICK_CONVERT convert)
endif()

function(auralith_rasterize_svg)
  cmake_parse_arguments(ARG "" "SOURCE;OUTPUT;WIDTH;HEIGHT" "" ${ARGN})
  foreach(required SOURCE OUTPUT WIDTH HEIGHT)
    if(NOT DEFINED ARG_${required} OR "${ARG_${required}}" STREQUAL "")
      message(FATAL_ERROR "auralith_rasterize_svg: ${required} is missing")
    endif()
  endforeach()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "auralith_rasterize_svg: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_WIDTH MATCHES "^[1-9][0-9]*$" OR NOT ARG_HEIGHT MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "auralith_rasterize_svg: ${ARG_OUTPUT} needs a whole positive size, not ${ARG_WIDTH} x ${ARG_HEIGHT}")
  endif()

  get_filename_component(source "${ARG_SOURCE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(output "${ARG_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "auralith_rasterize_svg: no drawing at ${source}")
  endif()
  get_filename_component(folder "${output}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(RELATIVE_PATH shown "${CMAKE_BINARY_DIR}" "${output}")

  # Both sizes given without --keep-aspect-ratio: the drawing fills exactly w x h.
  set(render "${AURALITH_RSVG_CONVERT}" --format png --width ${ARG_WIDTH} --height ${ARG_HEIGHT})

  string(TOLOWER "${output}" lower)
  if(lower MATCHES "\\.png$")
    add_custom_command(OUTPUT "${output}"
      COMMAND ${render} --output "${output}" "${source}"
      DEPENDS "${source}"
      COMMENT "Drawing ${shown}"
      VERBATIM)
  elseif(lower MATCHES "\\.jpe?g$")
    if(NOT AURALITH_IMAGEMAGICK_CONVERT)
      message(FATAL_ERROR "ImageMagick's convert is missing: it makes the JPEG pictures. "
                          "Run scripts/setup.sh (Debian package imagemagick).")
    endif()
    set(intermediate "${output}.rendered.png")
    add_custom_command(OUTPUT "${output}"
      COMMAND ${render} --output "${intermediate}" "${source}"
      COMMAND "${AURALITH_IMAGEMAGICK_CONVERT}" "${intermediate}" -background black -alpha remove -alpha off
              -quality 90 -strip "${output}"
      COMMAND "${CMAKE_COMMAND}" -E rm -f "${intermediate}"
      DEPENDS "${source}"
      COMMENT "Drawing ${shown}"
      VERBATIM)
  else()
    message(FATAL_ERROR "auralith_rasterize_svg: ${ARG_OUTPUT} is neither .png nor .jpg")
  endif()
endfunction()
