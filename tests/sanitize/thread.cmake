# The catalog build and the playlist reader and converter spread their steps over threads: their
# tests once more under ThreadSanitizer, which cannot share a program with AddressSanitizer.
set(THREAD_SANITIZE -fsanitize=thread -fno-omit-frame-pointer)
file(GLOB THREAD_SANITIZED_SOURCES CONFIGURE_DEPENDS
  ${APP}/core/clock.cpp ${APP}/core/coded_exception.cpp ${APP}/core/json_file.cpp ${APP}/core/log.cpp
  ${APP}/core/percent_decode.cpp ${APP}/core/redact.cpp ${APP}/core/run_jobs.cpp ${APP}/core/text_helpers.cpp ${APP}/data/catalog/*.cpp
  ${APP}/data/m3u/m3u_parser.cpp ${APP}/data/m3u/m3u_converter.cpp ${APP}/data/m3u/m3u_index.cpp)
add_library(vexo_thread_sanitized STATIC ${THREAD_SANITIZED_SOURCES} ${TESTS}/support/test_support.cpp)
target_include_directories(vexo_thread_sanitized PUBLIC ${APP} ${TESTS})
target_compile_definitions(vexo_thread_sanitized PUBLIC QT_NO_KEYWORDS VEXO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_compile_options(vexo_thread_sanitized PUBLIC ${THREAD_SANITIZE} -g -O1)
target_link_options(vexo_thread_sanitized PUBLIC ${THREAD_SANITIZE})
target_link_libraries(vexo_thread_sanitized PUBLIC
  Qt6::Core Qt6::Network Qt6::Concurrent Qt6::Test QCoro6::Core QCoro6::Network
  nlohmann_json::nlohmann_json simdjson::simdjson ZLIB::ZLIB)

# Qt itself is not built for the sanitizer: what it hands between threads inside (posted events)
# shows as races of its own, which thread.supp leaves out.
foreach(name data/catalog/tst_catalog_builder data/m3u/tst_m3u_parser data/m3u/tst_m3u_converter core/tst_run_jobs)
  get_filename_component(test ${name} NAME)
  add_executable(tsan_${test} ${TESTS}/${name}.cpp)
  target_link_libraries(tsan_${test} PRIVATE vexo_thread_sanitized)
  add_test(NAME sanitize_tsan_${test} COMMAND tsan_${test})
  set_tests_properties(sanitize_tsan_${test} PROPERTIES LABELS sanitize
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VEXO_TEST=1;TSAN_OPTIONS=halt_on_error=1:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/thread.supp")
endforeach()
