// libcurl is opened at its first use, and every kind of option and information travels through
// the forwarding functions unchanged: a file:// transfer checks them against what it delivers.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <dlfcn.h>

namespace {

bool curlLoaded() {
    void* h = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
    if (h)
        ::dlclose(h);
    return h != nullptr;
}

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

} // namespace

TEST(LazyCurl, isOpenedAtFirstUseAndForwardsEveryKindOfArgument) {
    // Nothing of libcurl is in the process before the first call.
    EXPECT_FALSE(curlLoaded());
    EXPECT_EQ(std::string(curl_version()).rfind("libcurl/", 0), 0u);
    EXPECT_TRUE(curlLoaded());

    const auto file = std::filesystem::temp_directory_path() / "hz-lazy-curl-test.txt";
    const std::string content(5000, 'z');
    std::ofstream(file, std::ios::binary) << content;

    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    std::string got;
    const std::string url = "file://" + file.string();
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()), CURLE_OK);       // string
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect), CURLE_OK); // function
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &got), CURLE_OK);        // object
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_RESUME_FROM, 4500L), CURLE_OK);     // long
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    EXPECT_EQ(got, content.substr(4500));
    curl_off_t size = 0;
    EXPECT_EQ(curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &size), CURLE_OK);
    EXPECT_EQ(size, 500);

    got.clear();
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_RESUME_FROM, 0L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t{4000}),
              CURLE_OK); // off_t
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    EXPECT_EQ(got.size(), 1000u);
    EXPECT_STREQ(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED), "Maximum file size exceeded");
    curl_easy_cleanup(curl);
    std::filesystem::remove(file);
}
