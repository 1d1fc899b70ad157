#include "prefs/HVLUserPrefManager.h"
#include "support/core_test.h"
#include "web/HVLConnectionUtil.h"
#include "web/HVLIPAddressUtil.h"
#include "web/HVLUrl.h"

using namespace havrel;
using namespace testing;
using platform::text::join;
using Text = std::optional<std::string>;
using Texts = std::vector<std::string>;
using Slot = std::optional<HVLError>;
using WebRequest = support::CoreTest;

TEST_F(WebRequest, MovesTheQueryIntoTheBody) {
    const auto sent = [] { // the last request
        const auto request = fakes::network::requests().back();
        std::string text = request.method + " " + request.url;
        for (const auto& [name, value] : request.headers) {
            text += platform::text::format("|%@: %@", name, value);
        }
        return text + "|" + request.body.value_or("no body");
    };
    const std::pair<std::string, std::string> rows[] = {
        {"https://host/path?a=1&b=2", "|Content-length: 7|a=1&b=2"},
        {"https://host/path?é=a?😀", "|Content-length: 6|é=a?😀"}, // in characters
        {"https://host/path?", "|Content-length: 0|"},
        {"https://host/path", "|no body"},
    };
    Slot error;
    hostPreferences().setHavrelVersion("7.6");
    for (const auto& [url, rest] : rows) {
        HVLConnectionUtil().getContentOfUrl(url, error);
        EXPECT_EQ(sent(), "POST https://host/path|User-Agent: Havrel Mac:7.6" + rest);
    }
    HVLConnectionUtil().getContentOfUrlForErrorCode(HVLUrl::getStringUrl("/a?b"), error);
    EXPECT_EQ(sent(), "POST https://service.test/a|User-Agent: Havrel Mac:7.6|"
                      "Authorization: Basic c3ZjNDgyMV9sbW46ayM3bVFAejJMcDAkdzkx|Content-length: 1|b");
    hostPreferences().setHavrelVersion(std::string(1000, 'x'));
    HVLConnectionUtil().getContentOfUrlGetRequest(HVLUrl::getStringUrlBaseWeb("/a?b"), error);
    EXPECT_EQ(sent(), "GET https://app.test:8443/a?b|User-Agent: Havrel Mac:" + std::string(256, 'x') + "|no body");
    EXPECT_EQ(HVLUrl::getUrl("").absoluteString + HVLUrl::getStringUrlBaseCOM(""),
              "https://service.testhttps://site.test");
    EXPECT_EQ(HVLUrl::getStringTestUrl("") + HVLUrl::getStringUrlBaseTest(""), "https://192.0.2.1https://192.0.2.1");
}

TEST_F(WebRequest, TellsTextErrorAnswersAndTransportFailuresApart) {
    const HVLError transport{"NSURLErrorDomain", -1004, "Could not connect to the server."};
    const auto service = [](const char* text) { return HVLError{"com.Dravex.HVLErrorDomain", 0, text}; };
    // clang-format off
    const std::tuple<Text, Text, Slot> rows[] = { // the answer, the text and the error made of it
        {"Errors: x", "Errors: x", {}}, {" Error: x", " Error: x", {}}, {"Error: a Error: b", {}, service("a b")},
        {"\nError: bad token", {}, service("\nbad token")}, {"Error: \xff", {}, {}}, {{}, "", transport}};
    // clang-format on
    const HVLConnectionUtil util;
    for (const auto& [answer, text, made] : rows) {
        fakes::network::onRequest([&given = answer, &transport](const auto&, Slot& slot) {
            slot = given ? slot : transport;
            return given;
        });
        Slot error;
        const auto check = [&error](const Text& result, const Text& expected, const Slot& expectedError) {
            EXPECT_EQ(std::pair(result, std::exchange(error, {})), std::pair(expected, expectedError));
        };
        check(util.getContentOfUrlGetRequest("u", error), text, made);
        check(util.getStringContentOfUrl("u", error), text, made);
        check(util.getStringContentOfUrl("u", 2, error), text, made);
        check(util.getContentOfUrl("u", 2, error), made ? Text() : answer, made);
        check(util.getContentOfUrl("u", error), answer, answer ? Slot() : transport);
        error = transport; // an old error does not survive this one
        check(util.getStringContentOfUrlWithoutSpaceEscape("u", error), text, answer ? made : Slot());
    }
}

TEST_F(WebRequest, AsksTwiceForThePublicAddressAndThenTheMachine) {
    const std::string failed = "HavrelHelper : Failed to GET IP getRemoteIP";
    // clang-format off
    const std::tuple<Texts, std::string, std::string, Matcher<std::string>> rows[] = { // answers, own one, result, log
        {{R"({"remoteIp":"no address"})"},      "10.0.0.5",  "no address",  ""},
        {{"none", R"({"remoteIp":"1.1.1.1"})"}, "10.0.0.5",  "1.1.1.1",     ""},
        {{"[]", "none"},                        "10.0.0.5",  "10.0.0.5",    failed},
        {{R"({"remoteIp":7})", "<html>"},       "127.0.0.1", "192.168.1.1", HasSubstr("\nResponse for getRemoteIP:E")}};
    // clang-format on
    for (const auto& [answers, local, expected, log] : rows) {
        fakes::network::reset();
        fakes::network::interfaces({{{"eth0", true, local}}});
        fakes::network::onRequest([&given = answers](const auto& request, auto&) {
            EXPECT_EQ(request.method + request.url, "GEThttps://api.test/hvlnew/getRemoteIP");
            EXPECT_EQ(request.timeout, std::chrono::seconds(5));
            const std::string answer = given.at(fakes::network::requests().size() - 1);
            return answer == "none" ? Text() : answer;
        });
        EXPECT_EQ(HVLIPAddressUtil::externalIPAddress(), expected);
        EXPECT_THAT(join(takeLog(generalLog), "\n"), log);
        EXPECT_EQ(fakes::network::requests().size(), answers.size());
    }
}

TEST_F(WebRequest, KnowsTheMachinesAddresses) {
    fakes::network::interfaces({{{"lo", true, "127.0.0.2"}, {"eth1", true, "10.0.0.5"}, {"eth0", false, "10.0.0.6"}}});
    EXPECT_EQ(HVLIPAddressUtil::getIPAddress(), Texts{"10.0.0.5"});
    EXPECT_EQ(HVLIPAddressUtil::getSystemIPAddress(), "10.0.0.6");
    // U+0131 shares its low byte with "1", U+012E with the dot, which it passes for without counting as one.
    const Texts kept = {"10.0.0.5", "999.1.1.1", "1..2.3", "\u0131.0.0.1", "1.1.1.1\u012e"};
    EXPECT_EQ(HVLIPAddressUtil::filterIpV4Address(kept), kept);
    const Texts others = {"127.0.0.1", "10.0.0", "10.0.0.5.1", "fe80::1", "", "1.2.3.x", "1.1.1\u012e1"};
    EXPECT_THAT(HVLIPAddressUtil::filterIpV4Address(others), IsEmpty());
    EXPECT_TRUE(HVLIPAddressUtil::isValidIP4Address("1.2.3.4") && !HVLIPAddressUtil::isValidIP6Address("1.2.3.4"));
}
