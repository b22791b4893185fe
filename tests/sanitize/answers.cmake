# The readers of other outside answers under the sanitizers, in one libFuzzer target with a
# short bounded run from its seed corpus: the bounded JSON reader, the subtitle services'
# answers, ZIP archives and text decoding, the sync and ratings answers, a router's IGD
# description and SOAP answer, and the HTTP server's request parser.
set(ANSWERS_SOURCES
  ${APP}/core/bounded_json.cpp ${APP}/core/http_server.cpp ${APP}/core/http_client.cpp
  ${APP}/data/stores/progress.cpp ${APP}/features/maker_reply.cpp
  ${APP}/features/subtitles/service_replies.cpp ${APP}/features/subtitles/service_json.cpp
  ${APP}/features/subtitles/subtitle_zip.cpp ${APP}/player/subtitle_decoding.cpp
  ${APP}/player/codepage_tables.cpp ${APP}/l10n/app_localizations.cpp
  ${APP}/features/media/outside/outside_igd.cpp ${OUTSIDE_SOURCES} ${DLNA_SOURCES})

add_short_fuzz(fuzz_answers answers_corpus 16384 10 ${ANSWERS_SOURCES})
