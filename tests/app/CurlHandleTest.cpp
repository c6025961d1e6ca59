// The libcurl wrapper: a refused option throws instead of being ignored, and the error text
// prefers the handle's own explanation to the code's generic one.
#include "CurlHandle.h"

#include <gtest/gtest.h>

using namespace HelpZelvanni;

namespace {

TEST(CurlHandle, aRefusedOptionThrowsWithItsCode) {
    const Curl::Easy handle = Curl::newEasy();
    ASSERT_TRUE(handle);
    Curl::setOption(handle.get(), CURLOPT_NOSIGNAL, 1L); // accepted: nothing thrown
    try {
        Curl::setOption(handle.get(), CURLOPT_SSLVERSION, 12345L);
        FAIL() << "an unknown TLS version was accepted";
    } catch (const Curl::Error& error) {
        EXPECT_EQ(error.code(), CURLE_BAD_FUNCTION_ARGUMENT);
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  QString::fromUtf8(curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT)));
    }
}

TEST(CurlHandle, errorTextTakesTheHandlesBufferBeforeTheCodesText) {
    const QString generic = QString::fromUtf8(curl_easy_strerror(CURLE_COULDNT_CONNECT));
    EXPECT_EQ(Curl::errorText(CURLE_COULDNT_CONNECT), generic);
    EXPECT_EQ(Curl::errorText(CURLE_COULDNT_CONNECT, ""), generic);
    EXPECT_EQ(Curl::errorText(CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 9\n"),
              QStringLiteral("Failed to connect to 127.0.0.1 port 9"));
}

TEST(CurlHandle, aListGrowsLineByLine) {
    Curl::Slist list;
    Curl::append(list, "first");
    Curl::append(list, "second");
    ASSERT_TRUE(list);
    EXPECT_STREQ(list->data, "first");
    ASSERT_NE(list->next, nullptr);
    EXPECT_STREQ(list->next->data, "second");
    EXPECT_EQ(list->next->next, nullptr);
}

} // namespace
