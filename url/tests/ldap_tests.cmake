# The LDAP client's tests (label url_ldap): the exported interface against
# slapd started per test over a database made at that moment
# (tools/slapd_fixture.sh), with ldapsearch as the judge, and against the
# scripted peer playing an LDAP server. LDAPNOINIT keeps the machine's
# ldap.conf out of both.
set(URL_LDAP_ENV "${URL_TEST_ENV};LDAPNOINIT=1")

add_library(url_ldap_test_support STATIC support/slapd_server.cpp)
target_include_directories(url_ldap_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_compile_definitions(url_ldap_test_support PRIVATE
  URL_SLAPD_FIXTURE="${CMAKE_CURRENT_SOURCE_DIR}/tools/slapd_fixture.sh")
target_link_libraries(url_ldap_test_support PUBLIC quenz_test_temp_dir)

quenz_add_gtest(url_ldap_test
  SOURCES ldap_test.cpp
  LIBS url_ldap_test_support url_test_support quenz_url quenz_test_resident_memory quenz_test_alarm_storm
  LABELS url_ldap
  ENV "${URL_LDAP_ENV}"
  TIMEOUT 120)

# White-box: the library's objects, with the utility library's allocator
# interposed by the test (url_test_support would bring the shared library).
quenz_add_gtest(url_ldap_objects_test
  SOURCES ldap_objects_test.cpp
  LIBS quenz_url_objects url_ldap_test_support ${CMAKE_DL_LIBS}
  LABELS url_ldap
  ENV "${URL_LDAP_ENV}"
  TIMEOUT 120)
target_include_directories(url_ldap_objects_test PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/../src ${CMAKE_CURRENT_SOURCE_DIR}/support)

# Port 389 and names from a hosts file, in namespaces of its own, where
# slapd may listen on 127.0.0.1:389 (77: namespaces cannot be made here).
set(URL_LDAP_ISOLATED_HOSTS ${CMAKE_CURRENT_BINARY_DIR}/ldap_isolated_hosts)
file(WRITE ${URL_LDAP_ISOLATED_HOSTS} "127.0.0.1 localhost\n127.0.0.1 xn--0zwm56d.example\n")
add_executable(url_ldap_isolated_test ldap_isolated_test.cpp)
target_link_libraries(url_ldap_isolated_test PRIVATE
  url_ldap_test_support url_test_support quenz_url GTest::gtest GTest::gtest_main)
add_test(NAME url_ldap.isolated
         COMMAND ${PROJECT_SOURCE_DIR}/tests/support/isolate.sh --hosts ${URL_LDAP_ISOLATED_HOSTS}
                 -- $<TARGET_FILE:url_ldap_isolated_test> --gtest_brief=1)
set_tests_properties(url_ldap.isolated PROPERTIES
  LABELS url_ldap SKIP_RETURN_CODE 77 TIMEOUT 120 ENVIRONMENT "${URL_LDAP_ENV}")

# Under valgrind: every entry and attribute value freed once, no memory
# error.
url_valgrind_tests(url_ldap ENV ${URL_LDAP_ENV} PROGRAMS url_ldap_test url_ldap_objects_test)
