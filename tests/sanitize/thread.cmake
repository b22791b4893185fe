# The catalog build and the playlist reader and converter spread their steps over threads: their
# tests once more under ThreadSanitizer, which cannot share a program with AddressSanitizer.
set(THREAD_SANITIZE -fsanitize=thread -fno-omit-frame-pointer)
file(GLOB THREAD_SANITIZED_SOURCES CONFIGURE_DEPENDS
  ${APP}/core/clock.cpp ${APP}/core/coded_exception.cpp ${APP}/core/json_file.cpp ${APP}/core/log.cpp
  ${APP}/core/percent_decode.cpp ${APP}/core/private_files.cpp ${APP}/core/redact.cpp ${APP}/core/run_jobs.cpp ${APP}/core/text_helpers.cpp ${APP}/data/catalog/*.cpp
  ${APP}/data/m3u/m3u_parser.cpp ${APP}/data/m3u/m3u_converter.cpp ${APP}/data/m3u/m3u_index.cpp)
add_sanitized_library(vexo_thread_sanitized "${THREAD_SANITIZE}" ${THREAD_SANITIZED_SOURCES})

# Qt itself is not built for the sanitizer: races reported inside it (its own hand-overs between
# threads) are left out by thread.supp.
add_sanitized_tests(sanitize_tsan_ vexo_thread_sanitized
  "QT_QPA_PLATFORM=offscreen;VEXO_TEST=1;TSAN_OPTIONS=halt_on_error=1:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/thread.supp"
  data/catalog/tst_catalog_builder data/m3u/tst_m3u_parser data/m3u/tst_m3u_converter core/tst_run_jobs)
