# The page stored in the program: built from ui/ with npm, then every file of the built page becomes
# one Brotli stream in a generated source of qo_shell, together with the shell's own page script,
# its policy digest and the window icon.
#
#   QO_BUILD_UI=ON   ui/ is built with `npm run build` into ui/dist (a stand-in page when ui/ has
#                    no package.json yet)
#   QO_BUILD_UI=OFF  the folder QO_PAGE_DIR is stored as it is (the stand-in page when unset)
set(QO_PAGE_DIR "" CACHE PATH "Page folder stored in the program when QO_BUILD_UI is OFF")

set(_qo_ui ${PROJECT_SOURCE_DIR}/ui)
set(_qo_page_out ${PROJECT_BINARY_DIR}/generated/shell_page_files.cpp)
set(_qo_page_script ${PROJECT_SOURCE_DIR}/src/shell/page_bridge.js)
set(_qo_fallback_page ${PROJECT_SOURCE_DIR}/cmake/fallback_page)

add_executable(qo_embed_page ${PROJECT_SOURCE_DIR}/tools/embed_page.cpp)
target_compile_options(qo_embed_page PRIVATE ${QO_WARNINGS})
target_link_libraries(qo_embed_page PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

# The window icon: the page's logo once the page has one, else the program's own.
file(GLOB _qo_page_logo CONFIGURE_DEPENDS ${_qo_ui}/public/logo.png)
if(_qo_page_logo)
  set(_qo_icon ${_qo_page_logo})
else()
  set(_qo_icon ${PROJECT_SOURCE_DIR}/resources/icons/logo.png)
endif()

if(QO_BUILD_UI AND EXISTS ${_qo_ui}/package.json)
  find_program(QO_NPM npm REQUIRED)
  file(GLOB_RECURSE _qo_ui_inputs CONFIGURE_DEPENDS ${_qo_ui}/src/* ${_qo_ui}/public/* ${_qo_ui}/scripts/*)
  file(GLOB _qo_ui_config CONFIGURE_DEPENDS ${_qo_ui}/*.json ${_qo_ui}/*.ts ${_qo_ui}/*.html)
  # The page reads names by the back end's own table.
  list(APPEND _qo_ui_inputs ${PROJECT_SOURCE_DIR}/src/secrets/credential_names.json)
  set(_qo_page_dir ${_qo_ui}/dist)
  set(_qo_page_stamp ${PROJECT_BINARY_DIR}/generated/page-build.stamp)
  add_custom_command(
    OUTPUT ${_qo_page_stamp}
    COMMAND ${QO_NPM} run build
    COMMAND ${CMAKE_COMMAND} -E touch ${_qo_page_stamp}
    WORKING_DIRECTORY ${_qo_ui}
    DEPENDS ${_qo_ui_inputs} ${_qo_ui_config}
    COMMENT "Building the page (npm run build)"
    VERBATIM)
  set(_qo_page_inputs ${_qo_page_stamp})
else()
  if(NOT QO_BUILD_UI AND QO_PAGE_DIR)
    set(_qo_page_dir ${QO_PAGE_DIR})
  else()
    set(_qo_page_dir ${_qo_fallback_page})
  endif()
  file(GLOB_RECURSE _qo_page_inputs CONFIGURE_DEPENDS ${_qo_page_dir}/*)
endif()

add_custom_command(
  OUTPUT ${_qo_page_out}
  COMMAND qo_embed_page ${_qo_page_dir} ${_qo_page_script} ${_qo_icon} ${_qo_page_out}
  DEPENDS qo_embed_page ${_qo_page_script} ${_qo_icon} ${_qo_page_inputs}
  COMMENT "Storing the page in the program"
  VERBATIM)
list(APPEND QO_GENERATED_SHELL_SOURCES ${_qo_page_out})
