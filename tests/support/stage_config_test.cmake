# The staging of the installation folder's configuration files (schema/stage-config.cmake),
# run by CTest as a script: a staged copy is the build's until someone changes it, and
# is kept from then on (a running demo's services.ini), until it is deleted.
#   cmake -DSCRIPT=schema/stage-config.cmake -DWORK=<an empty folder> -P stage_config_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(src "${WORK}/build/services.ini")
set(dst "${WORK}/stage/services.ini")
set(stamp "${WORK}/build/stage-configs/services.ini")

# The build's copy is TEXT; then it is staged.
function(build text)
  file(WRITE "${src}" "${text}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSRC=${src} -DDST=${dst} -DSTAMP=${stamp} -P "${SCRIPT}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the staging failed: ${rc}")
  endif()
endfunction()
function(expect what text)
  file(READ "${dst}" staged)
  if(NOT staged STREQUAL text)
    message(FATAL_ERROR "${what}: the staged copy is \"${staged}\", not \"${text}\"")
  endif()
endfunction()

build("QuoteUS=http://quote.example.invalid\n")
expect("a first build stages its copy" "QuoteUS=http://quote.example.invalid\n")
build("QuoteUS=http://quote2.example.invalid\n")
expect("a copy nobody changed becomes the build's new one" "QuoteUS=http://quote2.example.invalid\n")

# The demo points the staged copy at its loopback service.
file(WRITE "${dst}" "QuoteUS=http://127.0.0.1:40000\n")
build("QuoteUS=http://quote2.example.invalid\n")
expect("a changed copy is kept by the same build" "QuoteUS=http://127.0.0.1:40000\n")
build("QuoteUS=http://quote3.example.invalid\n")
expect("a changed copy is kept by a build with a new copy" "QuoteUS=http://127.0.0.1:40000\n")

# Deleted, the build's is staged again, and is the build's from then on.
file(REMOVE "${dst}")
build("QuoteUS=http://quote3.example.invalid\n")
expect("a deleted copy is staged again" "QuoteUS=http://quote3.example.invalid\n")
build("QuoteUS=http://quote4.example.invalid\n")
expect("and follows the build again" "QuoteUS=http://quote4.example.invalid\n")

# A staged copy made before the build kept its record: the build's when the same,
# else kept.
file(REMOVE "${stamp}")
build("QuoteUS=http://quote4.example.invalid\n")
build("QuoteUS=http://quote5.example.invalid\n")
expect("a copy found the same as the build's is the build's" "QuoteUS=http://quote5.example.invalid\n")
file(REMOVE "${stamp}")
file(WRITE "${dst}" "QuoteUS=http://127.0.0.1:40001\n")
build("QuoteUS=http://quote6.example.invalid\n")
expect("a copy found changed, with no record, is kept" "QuoteUS=http://127.0.0.1:40001\n")
file(REMOVE_RECURSE "${WORK}")
