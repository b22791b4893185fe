# The DLNA reply scanners under the sanitizers: their table tests, and a libFuzzer target that
# runs a bounded number of mutated replies from the seed corpus (real MiniDLNA and Gerbera
# answers). New inputs go to a folder of the build, never to the sources.
set(DLNA_SOURCES ${APP}/features/media/dlna/dlna_markup.cpp ${APP}/features/media/dlna/dlna_parse.cpp ${APP}/features/media/xml_text.cpp)

add_executable(sanitize_tst_dlna_markup ${TESTS}/features/media/dlna/tst_dlna_markup.cpp ${DLNA_SOURCES})
target_link_libraries(sanitize_tst_dlna_markup PRIVATE vexo_sanitized)
add_test(NAME sanitize_tst_dlna_markup COMMAND sanitize_tst_dlna_markup)
set_tests_properties(sanitize_tst_dlna_markup PROPERTIES LABELS sanitize
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VEXO_TEST=1;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1")

add_executable(fuzz_dlna ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_dlna.cpp ${DLNA_SOURCES})
target_compile_options(fuzz_dlna PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_dlna PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_dlna PRIVATE vexo_sanitized)
set(DLNA_FUZZ_WORK ${CMAKE_CURRENT_BINARY_DIR}/dlna_corpus)
file(MAKE_DIRECTORY ${DLNA_FUZZ_WORK})
add_test(NAME sanitize_fuzz_dlna
  COMMAND fuzz_dlna -seed=1 -runs=40000 -max_total_time=20 -max_len=8192 -timeout=10
    -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/fuzz_dlna- ${DLNA_FUZZ_WORK} ${CMAKE_CURRENT_SOURCE_DIR}/dlna_corpus)
set_tests_properties(sanitize_fuzz_dlna PROPERTIES LABELS sanitize
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1")
