#include "foundation/json.h"
#include "prefs/HVLUserPrefManager.h"
#include "support/core_test.h"
#include "web/AnswerMember.h"
#include "web/HVLConnectionUtil.h"
#include "web/HVLIPAddressUtil.h"
#include "web/HVLUrl.h"

using namespace havrel;
using namespace testing;
using Answer = std::optional<std::string>;
using Lines = std::vector<std::string>;
using Slot = std::optional<HVLError>;
using WebRequest = support::CoreTest;

TEST_F(WebRequest, MovesTheQueryIntoTheBodyAndCountsItInUtf16) {
    Slot error;
    hostPreferences().setHavrelVersion("7.6");
    HVLConnectionUtil().getContentOfUrl("https://host/path?é=a?😀", error);
    const auto sent = fakes::network::requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, "https://host/path");
    EXPECT_EQ(sent.timeout, std::chrono::seconds(60));
    EXPECT_EQ(sent.body, "é=a?😀");
    EXPECT_THAT(sent.headers, ElementsAre(Pair("User-Agent", "Havrel Mac:7.6"), Pair("Content-length", "6")));
}

TEST_F(WebRequest, CarriesTheServicesCredentialOnlyWhereAsked) {
    Slot error;
    HVLConnectionUtil().getContentOfUrlForErrorCode("https://host/path?b", error);
    EXPECT_THAT(fakes::network::requests().back().headers,
                Contains(Pair("Authorization", "Basic c3ZjNDgyMV9sbW46ayM3bVFAejJMcDAkdzkx")));
}

TEST_F(WebRequest, GetsTheWholeUrlAndCutsALongVersion) {
    Slot error;
    hostPreferences().setHavrelVersion(std::string(1000, 'x'));
    HVLConnectionUtil().getContentOfUrlGetRequest("https://host/path?b", error);
    const auto sent = fakes::network::requests().back();
    EXPECT_EQ(sent.url, "https://host/path?b");
    EXPECT_EQ(sent.body, std::nullopt);
    EXPECT_THAT(sent.headers, ElementsAre(Pair("User-Agent", "Havrel Mac:" + std::string(256, 'x'))));
}

TEST_F(WebRequest, GoesToTheHostOfItsKind) {
    EXPECT_EQ(HVLUrl::getStringUrlBaseNET("/a b"), "https://service.test/a b");
    EXPECT_EQ(HVLUrl::getStringUrlBaseCOM("/a"), "https://site.test/a");
    EXPECT_EQ(HVLUrl::getStringUrlBaseWeb("/a"), "https://app.test:8443/a");
    EXPECT_EQ(HVLUrl::getStringUrlBaseTest("/a"), "https://192.0.2.1/a");
}

TEST_F(WebRequest, TellsTextErrorAnswersAndTransportFailuresApart) {
    const HVLError transport{"NSURLErrorDomain", -1004, "Could not connect to the server."};
    const HVLError ab{"com.Dravex.HVLErrorDomain", 0, "a b"};
    const HVLError badToken{"com.Dravex.HVLErrorDomain", 0, "\nbad token"};

    const struct {
        const char* name;
        Answer answer, text, bytes;
        Slot error, refusal;
    } cases[] = {
        // Of the errors the last operation passes on refusals alone.
        {"another word", "Errors: x", "Errors: x", "Errors: x", {}, {}},
        {"an error", "Error: a Error: b", {}, {}, ab, ab},
        {"an error on the second line", "\nError: bad token", {}, {}, badToken, badToken},
        {"not UTF-8", "Error: \xff", {}, "Error: \xff", {}, {}},
        {"no answer", {}, "", {}, transport, {}},
    };

    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        fakes::network::onRequest([&](const auto&, Slot& slot) {
            slot = row.answer ? slot : transport;
            return row.answer;
        });
        const HVLConnectionUtil util;

        Slot ofText;
        EXPECT_EQ(util.getStringContentOfUrl("u", ofText), row.text);
        EXPECT_EQ(ofText, row.error);
        Slot ofBytes;
        EXPECT_EQ(util.getContentOfUrl("u", 2, ofBytes), row.bytes);
        EXPECT_EQ(ofBytes, row.error);
        Slot error = transport; // an old one is cleared
        EXPECT_EQ(util.getStringContentOfUrlWithoutSpaceEscape("u", error), row.text);
        EXPECT_EQ(error, row.refusal);
    }
}

TEST_F(WebRequest, AsksTwiceForThePublicAddressAndThenTheMachine) {
    const std::string tooLong = R"({"remoteIp":")" + std::string(4097, 'x') + "\"}";

    const struct {
        const char* name;
        std::vector<Answer> answers;
        std::string local;
        std::string result;
    } cases[] = {
        {"the second time, unchecked", {{}, R"({"remoteIp":"no address"})"}, "10.0.0.5", "no address"},
        {"no short text in the answer", {tooLong, {}}, "10.0.0.5", "10.0.0.5"},
        {"no text, no JSON, no local address", {R"({"remoteIp":7})", "<html>"}, "127.0.0.1", "192.168.1.1"},
    };

    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        fakes::network::reset();
        fakes::network::interfaces({{{"eth0", true, row.local}}});
        fakes::network::onRequest(
            [&](const auto&, auto&) { return row.answers.at(fakes::network::requests().size() - 1); });
        EXPECT_EQ(HVLIPAddressUtil::externalIPAddress(), row.result);
        EXPECT_EQ(fakes::network::requests().size(), row.answers.size());
        const auto request = fakes::network::requests().back();
        EXPECT_EQ(request.url, "https://api.test/hvlnew/getRemoteIP");
        EXPECT_EQ(request.timeout, std::chrono::seconds(5));
    }
    EXPECT_THAT(takeLog(generalLog), IsSupersetOf({StartsWith("HavrelHelper : Failed to GET IP getRemoteIP"),
                                                   StartsWith("Response for getRemoteIP:E")}));
}

TEST_F(WebRequest, StoresOfAnAnswerOnlyShortTextsAndNumbers) {
    const auto quoted = [](const std::string& text) { return '"' + text + '"'; };
    const std::string longest(4096, 'x');

    const struct {
        const char* name;
        std::string member;
        std::optional<platform::Value> stored;
    } cases[] = {
        {"the longest text", quoted(longest), longest},
        {"a longer text", quoted(longest + 'x'), {}},
        {"null", "null", {}},
        {"an array", R"(["T"])", {}},
        {"an object", R"({"T":"T"})", {}},
        {"a flag", "true", true},
        {"a number of 65 bits", "18446744073709551616", 0x1p64},
    };

    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Slot error;
        EXPECT_EQ(storableMember(platform::json::parse(R"({"m":)" + row.member + "}", error), "m"), row.stored);
    }
}

TEST_F(WebRequest, KnowsTheMachinesAddresses) {
    fakes::network::interfaces({{{"lo", true, "127.0.0.2"}, {"eth1", true, "10.0.0.5"}, {"eth0", false, "10.0.0.6"}}});
    EXPECT_EQ(HVLIPAddressUtil::getIPAddress(), Lines{"10.0.0.5"});
    EXPECT_EQ(HVLIPAddressUtil::getSystemIPAddress(), "10.0.0.6");
    // U+0131 shares its low byte with "1", U+012E with the dot, which it passes for without counting as one.
    const Lines kept{"10.0.0.5", "999.1.1.1", "1..2.3", "\u0131.0.0.1", "1.1.1.1\u012e"};
    EXPECT_EQ(HVLIPAddressUtil::filterIpV4Address(kept), kept);
    const Lines others{"127.0.0.1", "10.0.0", "10.0.0.5.1", "fe80::1", "", "1.2.3.x", "1.1.1\u012e1"};
    EXPECT_THAT(HVLIPAddressUtil::filterIpV4Address(others), IsEmpty());
}
