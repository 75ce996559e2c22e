# The gateway's reply reader, signature digest, request forms and answers,
# and the requests over HTTP(S) against the gateway stand-in.
cashier_test(tst_replyreader.cpp LIBS mobilepay)
cashier_test(tst_gatewayform.cpp LIBS mobilepay)
cashier_test(tst_gateway.cpp LIBS paygateway mobilepay app)
# The test's certificate and key, beside its source.
target_compile_definitions(tst_gateway PRIVATE GATEWAY_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
