# Writes the build's version source: the project version and the source
# revision (git describe of the checkout, "unknown" outside one). Run at every
# build; the file is rewritten only when its text changes.
execute_process(COMMAND git describe --always --dirty --abbrev=12
                WORKING_DIRECTORY ${SRC} OUTPUT_VARIABLE rev ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR rev STREQUAL "")
  set(rev "unknown")
endif()
set(text "// Written by cmake/write_version.cmake at build time.
#include \"version.hpp\"
namespace vx {
std::string_view project_version() noexcept { return \"${VERSION}\"; }
std::string_view source_revision() noexcept { return \"${rev}\"; }
}  // namespace vx
")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
