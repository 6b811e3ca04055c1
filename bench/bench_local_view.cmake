# bench_local_view: cat through a LocalProcessTerminalView on the offscreen platform, beside the
# same through a HeadlessTerminal.
add_executable(bench_local_view "${CMAKE_CURRENT_LIST_DIR}/bench_local_view.cpp")
target_link_libraries(bench_local_view PRIVATE CoreKolvo benchmark::benchmark)
