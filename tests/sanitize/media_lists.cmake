# The folder listings home servers send (WebDAV multistatus, FTP MLSD and LIST) under the
# sanitizers: a libFuzzer target that runs a bounded number of mutated listings from the seed
# corpus. New inputs go to a folder of the build, never to the sources.
set(MEDIA_LIST_SOURCES ${APP}/features/media/webdav/webdav_multistatus.cpp ${APP}/features/media/ftp/ftp_client.cpp
  ${APP}/features/media/host_rules.cpp)

add_executable(fuzz_media_lists ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_media_lists.cpp ${MEDIA_LIST_SOURCES})
target_compile_options(fuzz_media_lists PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_media_lists PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_media_lists PRIVATE vexo_sanitized)
set(MEDIA_LISTS_FUZZ_WORK ${CMAKE_CURRENT_BINARY_DIR}/media_lists_corpus)
file(MAKE_DIRECTORY ${MEDIA_LISTS_FUZZ_WORK})
add_test(NAME sanitize_fuzz_media_lists
  COMMAND fuzz_media_lists -seed=1 -runs=40000 -max_total_time=20 -max_len=8192 -timeout=10
    -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/fuzz_media_lists- ${MEDIA_LISTS_FUZZ_WORK} ${CMAKE_CURRENT_SOURCE_DIR}/media_lists_corpus)
set_tests_properties(sanitize_fuzz_media_lists PROPERTIES LABELS sanitize
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1")
