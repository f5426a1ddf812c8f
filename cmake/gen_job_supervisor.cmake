# The keeper of a run's processes (src/platform/job_supervisor.c): a small static program, built
# here and carried inside the back end as bytes, so the process runner can start it without a file
# of its own beside the executables.

add_executable(qo_job_supervisor ${PROJECT_SOURCE_DIR}/src/platform/job_supervisor.c)
target_compile_options(qo_job_supervisor PRIVATE -O2 -Wall -Wextra -Werror)
target_link_options(qo_job_supervisor PRIVATE -static -s)
set(QO_JOB_SUPERVISOR_DIR ${PROJECT_BINARY_DIR}/generated/platform)
set_target_properties(qo_job_supervisor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QO_JOB_SUPERVISOR_DIR})
set(QO_JOB_SUPERVISOR_BIN ${QO_JOB_SUPERVISOR_DIR}/qo_job_supervisor)

set(QO_JOB_SUPERVISOR_CPP ${QO_JOB_SUPERVISOR_DIR}/job_supervisor_image.cpp)
file(MAKE_DIRECTORY ${QO_JOB_SUPERVISOR_DIR})
file(WRITE ${QO_JOB_SUPERVISOR_CPP}.in
  "// Generated: the job supervisor program's bytes (cmake/gen_job_supervisor.cmake).\n"
  "asm(\".section .rodata\\n\"\n"
  "    \".balign 16\\n\"\n"
  "    \".globl qo_job_supervisor_image\\n\"\n"
  "    \"qo_job_supervisor_image:\\n\"\n"
  "    \".incbin \\\"${QO_JOB_SUPERVISOR_BIN}\\\"\\n\"\n"
  "    \".globl qo_job_supervisor_image_end\\n\"\n"
  "    \"qo_job_supervisor_image_end:\\n\"\n"
  "    \".previous\\n\");\n")
configure_file(${QO_JOB_SUPERVISOR_CPP}.in ${QO_JOB_SUPERVISOR_CPP} COPYONLY)
# The object must be made again whenever the program changes (the compiler cache does not look
# into included bytes and leaves such a file to the compiler).
set_source_files_properties(${QO_JOB_SUPERVISOR_CPP} PROPERTIES OBJECT_DEPENDS ${QO_JOB_SUPERVISOR_BIN})
list(APPEND QO_GENERATED_BACKEND_SOURCES ${QO_JOB_SUPERVISOR_CPP})
