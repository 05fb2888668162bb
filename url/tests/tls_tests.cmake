# The TLS tests (label url_tls): contexts and TLS sockets through the
# exported interface against the scripted peer in TLS mode and `openssl
# s_server`, and the context and server check from inside. What they share
# (a test PKI, a store with client keys on software key devices, CRLs) is
# made once per run by url_tls.make_fixture.
set(URL_TLS_FIXTURE ${CMAKE_CURRENT_BINARY_DIR}/tls_fixture)
set(URL_TLS_ENV "${URL_TEST_ENV};QUENZ_SOFTTOKEN_DIR=${URL_TLS_FIXTURE}/store")

if(NOT TARGET quenz_platform_test_support)
  message(WARNING "url: no platform test support; the TLS tests are not built")
  return()
endif()

add_test(NAME url_tls.make_fixture
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_tls_fixture.sh ${URL_TLS_FIXTURE} $<TARGET_FILE:quenz-token>)
set_tests_properties(url_tls.make_fixture PROPERTIES FIXTURES_SETUP url_tls_fixture LABELS url_tls TIMEOUT 120)

add_library(url_tls_test_support STATIC support/openssl_server.cpp)
target_include_directories(url_tls_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_compile_definitions(url_tls_test_support PUBLIC URL_TLS_FIXTURE="${URL_TLS_FIXTURE}")
target_link_libraries(url_tls_test_support PUBLIC quenz_test_temp_dir)

quenz_add_gtest(url_tls_test
  SOURCES tls_test.cpp
  LIBS url_tls_test_support url_test_support quenz_url quenz_crypto quenz_platform_test_support OpenSSL::Crypto
  LABELS url_tls
  ENV "${URL_TLS_ENV}"
  FIXTURES url_tls_fixture)

# White-box: the objects of the library with the scripted peer compiled in
# (url_test_support would bring the shared library as well).
quenz_add_gtest(url_tls_objects_test
  SOURCES tls_objects_test.cpp support/scripted_server.cpp
          ${PROJECT_SOURCE_DIR}/quenz_crypto_cpp/tests/handle_census.cpp
  LIBS quenz_url_objects url_tls_test_support quenz_platform_test_support quenz_test_wait ${CMAKE_DL_LIBS}
  LABELS url_tls
  ENV "${URL_TLS_ENV}"
  FIXTURES url_tls_fixture)
target_include_directories(url_tls_objects_test PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/../src ${PROJECT_SOURCE_DIR}/quenz_crypto_cpp/tests)
target_compile_definitions(url_tls_objects_test PRIVATE
  URL_SCRIPTED_SERVER="${CMAKE_CURRENT_SOURCE_DIR}/tools/scripted_server.py")

# Under valgrind.
url_valgrind_tests(url_tls ENV ${URL_TLS_ENV} FIXTURES url_tls_fixture PROGRAMS url_tls_test url_tls_objects_test)
