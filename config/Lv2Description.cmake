# Mends the Turtle files of the built LV2 bundle (BUNDLE): a maker without an
# e-mail address gets no "foaf:mbox" at all rather than an empty address, which
# a host resolves against the file and shows as the file's own path.
file(GLOB descriptions "${BUNDLE}/*.ttl")
foreach(description IN LISTS descriptions)
  file(READ "${description}" text)
  string(REGEX REPLACE "[ \t]*foaf:mbox <> ;\n" "" mended "${text}")
  if(NOT mended STREQUAL text)
    file(WRITE "${description}" "${mended}")
  endif()
endforeach()
