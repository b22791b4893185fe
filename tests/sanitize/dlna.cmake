# The DLNA reply scanners under the sanitizers: their table tests, and a libFuzzer target that
# runs a bounded number of mutated replies from the seed corpus (real MiniDLNA and Gerbera
# answers). New inputs go to a folder of the build, never to the sources.
set(DLNA_SOURCES ${APP}/features/media/dlna/dlna_markup.cpp ${APP}/features/media/dlna/dlna_parse.cpp ${APP}/features/media/xml_text.cpp)

add_executable(sanitize_tst_dlna_markup ${TESTS}/features/media/dlna/tst_dlna_markup.cpp ${DLNA_SOURCES})
target_link_libraries(sanitize_tst_dlna_markup PRIVATE vexo_sanitized)
add_test(NAME sanitize_tst_dlna_markup COMMAND sanitize_tst_dlna_markup)
set_tests_properties(sanitize_tst_dlna_markup PROPERTIES LABELS sanitize
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VEXO_TEST=1;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1")

add_short_fuzz(fuzz_dlna dlna_corpus 8192 20 ${DLNA_SOURCES})
