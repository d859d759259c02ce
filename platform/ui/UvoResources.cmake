# uvo_add_resources(TARGET RC_FILE): compiles a resource script with windres into
# the standard binary resource format and makes it the resources of the program
# that links TARGET (an object library, so that its registration always runs).
find_program(UVO_WINDRES x86_64-w64-mingw32-windres REQUIRED)

function(uvo_add_resources target rc)
  get_filename_component(rc_abs ${rc} ABSOLUTE)
  get_filename_component(rc_dir ${rc_abs} DIRECTORY)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${target}.res)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  file(GLOB rc_inputs CONFIGURE_DEPENDS ${rc_dir}/*.h ${rc_dir}/*.bmp ${rc_dir}/*/*.bmp)
  add_custom_command(
    OUTPUT ${res}
    COMMAND ${UVO_WINDRES} --preprocessor=cpp --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
            -I ${rc_dir} -O res -i ${rc_abs} -o ${res}
    DEPENDS ${rc_abs} ${rc_inputs}
    WORKING_DIRECTORY ${rc_dir}
    COMMENT "Compiling resources ${rc}")
  file(WRITE ${cpp}.in
"// Generated: the program's compiled resources, embedded and registered at start-up.
#include <cstdint>
#include <span>

#include \"platform/ui/resources_host.h\"

extern \"C\" const std::uint8_t ${target}_res_begin[];
extern \"C\" const std::uint8_t ${target}_res_end[];
asm(\".section .rodata\\n.balign 16\\n.global ${target}_res_begin\\n${target}_res_begin:\\n.incbin \\\"${res}\\\"\\n.global ${target}_res_end\\n${target}_res_end:\\n.previous\\n\");

namespace {
[[maybe_unused]] const bool kRegistered = [] {
  ce::host::RegisterProgramResources(
      std::span<const std::uint8_t>(${target}_res_begin, static_cast<std::size_t>(${target}_res_end - ${target}_res_begin)));
  return true;
}();
}  // namespace
")
  configure_file(${cpp}.in ${cpp} COPYONLY)
  add_library(${target} OBJECT ${cpp})
  set_source_files_properties(${cpp} PROPERTIES OBJECT_DEPENDS ${res})
  target_link_libraries(${target} PUBLIC ce_ui)
endfunction()
