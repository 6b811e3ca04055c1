# bench_pty: a real pseudo-terminal into a HeadlessTerminal, beside a plain read loop (the ceiling).
add_executable(bench_pty "${CMAKE_CURRENT_LIST_DIR}/bench_pty.cpp")
set_target_properties(bench_pty PROPERTIES AUTOMOC ON)
target_link_libraries(bench_pty PRIVATE CoreKolvo benchmark::benchmark)
if(KOLVO_BUILD_TESTS)
  add_test(NAME bench_ptySmall COMMAND bench_pty --small)
  set_tests_properties(bench_ptySmall PROPERTIES LABELS bench TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8")
endif()
