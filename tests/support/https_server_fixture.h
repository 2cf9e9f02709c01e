#pragma once
// A test suite against the loopback HTTPS server: one server for the whole
// suite, and for each test the system's transport trusting its CA.

#include <gtest/gtest.h>

#include <memory>

#include "support/https_test_server.h"

namespace orlato::testing_support {

class HttpsServerFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<HttpsTestServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }
    void SetUp() override {
        ASSERT_TRUE(s_server->started()) << "the test server did not start";
        m_transport = s_server->trusting_transport();
    }

    static inline std::unique_ptr<HttpsTestServer> s_server;
    std::unique_ptr<HttpTransport> m_transport;
};

}  // namespace orlato::testing_support
