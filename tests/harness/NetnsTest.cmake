# CTest helper for tests that need an access server in a network namespace.
#
#   zv_add_netns_test(NAME <name> CONFIG <server config>
#                     [LABELS <labels...>] [TIMEOUT <s>] COMMAND <cmd> [args...])
#
# Registers <cmd> to run under tests/harness/netns.sh with
# zelvaro-access-server started on <config> in a server namespace and the
# command in a client namespace of its own. Every run gets unique namespace,
# interface and subnet names, so tests may run in parallel (ctest -j). When
# namespaces cannot be made (no root, no user namespaces) the harness exits
# with 77 and CTest reports the test as skipped, with the reason in its output.
set(ZV_NETNS_SH ${CMAKE_CURRENT_LIST_DIR}/netns.sh)

function(zv_add_netns_test)
  cmake_parse_arguments(T "" "NAME;CONFIG;TIMEOUT" "LABELS;COMMAND" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_test(NAME ${T_NAME}
    COMMAND bash ${ZV_NETNS_SH} --server $<TARGET_FILE:zelvaro-access-server> --config ${T_CONFIG}
            -- ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES
    SKIP_RETURN_CODE 77
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}")
endfunction()
