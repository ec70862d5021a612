/*
 * Header lines fed to D7XHttpHeaders one at a time: only those after the last status line count,
 * and names are looked up regardless of case.
 */
#include "Source/D7XHttpHeaders.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpHeaders, LookupIgnoresCaseAndANewStatusLineStartsOver)
{
    D7XHttpHeaders headers;
    headers.AddLine("HTTP/1.1 301 Moved\r\n");
    headers.AddLine("Location: /next\r\n");
    headers.AddLine("HTTP/2 200\r\n");
    headers.AddLine("timestamp: 1700000000\r\n");
    // Both spaces after the colon are dropped, so the value reads "abc=".
    headers.AddLine("SIGNATURE:  abc=\r\n");
    headers.AddLine("\r\n");
    EXPECT_EQ(headers.StatusCode(), 200);
    EXPECT_FALSE(headers.Contains("location"));
    EXPECT_EQ(headers.Value("TIMESTAMP"), "1700000000");
    EXPECT_EQ(headers.Value("Signature"), "abc=");
    EXPECT_FALSE(headers.Contains("Authorization"));
    EXPECT_EQ(headers.Value("Authorization"), "");
}

} // namespace
