# The readers of DNS answers, TLS first flights and certificate names under the sanitizers: their
# table tests with the short fuzz run.
set(OUTSIDE_SOURCES ${APP}/features/media/outside/outside_probes.cpp ${APP}/features/media/host_rules.cpp ${APP}/features/media/wakeup.cpp)

add_executable(sanitize_tst_outside_parsers ${TESTS}/features/media/outside/tst_outside_parsers.cpp ${OUTSIDE_SOURCES})
target_link_libraries(sanitize_tst_outside_parsers PRIVATE vexo_sanitized)
add_test(NAME sanitize_tst_outside_parsers COMMAND sanitize_tst_outside_parsers)
set_tests_properties(sanitize_tst_outside_parsers PROPERTIES LABELS sanitize
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VEXO_TEST=1;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1")
