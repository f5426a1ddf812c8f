# Sources generated at build time. Areas append their generators here:
#   QO_GENERATED_BACKEND_SOURCES  compiled into qo_backend
#   QO_GENERATED_SHELL_SOURCES    compiled into qo_shell
set(QO_GENERATED_BACKEND_SOURCES "")
set(QO_GENERATED_SHELL_SOURCES "")
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated)
file(GLOB QO_GENERATOR_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/gen_*.cmake)
foreach(gen ${QO_GENERATOR_SCRIPTS})
  include(${gen})
endforeach()
