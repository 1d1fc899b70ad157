#include "prefs/HVLUserPrefManager.h"
#include "support/core_test.h"
#include "web/HVLConnectionUtil.h"
#include "web/HVLIPAddressUtil.h"
#include "web/HVLUrl.h"

using namespace havrel;
using namespace testing;
using Answer = std::optional<std::string>;
using Lines = std::vector<std::string>;
using Slot = std::optional<HVLError>;
using Headers = std::vector<std::pair<std::string, std::string>>;
using WebRequest = support::CoreTest;

TEST_F(WebRequest, MovesTheQueryIntoTheBody) {
    const struct {
        const char* name;
        std::string url;
        std::optional<std::string> length, body;
    } cases[] = {
        {"a query", "https://host/path?a=1&b=2", "7", "a=1&b=2"},
        {"length in UTF-16 units", "https://host/path?é=a?😀", "6", "é=a?😀"},
        {"an empty query", "https://host/path?", "0", ""},
        {"no query", "https://host/path", {}, {}},
    };

    Slot error;
    hostPreferences().setHavrelVersion("7.6");
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        HVLConnectionUtil().getContentOfUrl(row.url, error);
        const auto sent = fakes::network::requests().back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.url, "https://host/path");
        EXPECT_EQ(sent.timeout, std::chrono::seconds(60));
        EXPECT_EQ(sent.body, row.body);
        Headers headers{{"User-Agent", "Havrel Mac:7.6"}};
        if (row.length) {
            headers.emplace_back("Content-length", *row.length);
        }
        EXPECT_EQ(sent.headers, headers);
    }
}

TEST_F(WebRequest, CarriesTheServicesCredentialOnlyWhereAsked) {
    Slot error;
    hostPreferences().setHavrelVersion("7.6");
    HVLConnectionUtil().getContentOfUrlForErrorCode("https://host/path?b", error);
    const auto sent = fakes::network::requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "b");
    EXPECT_EQ(sent.timeout, std::chrono::seconds(60));
    EXPECT_EQ(sent.headers, (Headers{{"User-Agent", "Havrel Mac:7.6"},
                                     {"Authorization", "Basic c3ZjNDgyMV9sbW46ayM3bVFAejJMcDAkdzkx"},
                                     {"Content-length", "1"}}));
}

TEST_F(WebRequest, GetsTheWholeUrlAndCutsALongVersion) {
    Slot error;
    hostPreferences().setHavrelVersion(std::string(1000, 'x'));
    HVLConnectionUtil().getContentOfUrlGetRequest("https://host/path?b", error);
    const auto sent = fakes::network::requests().back();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.url, "https://host/path?b");
    EXPECT_EQ(sent.body, std::nullopt);
    EXPECT_EQ(sent.timeout, std::chrono::seconds(60));
    EXPECT_EQ(sent.headers, (Headers{{"User-Agent", "Havrel Mac:" + std::string(256, 'x')}}));
}

TEST_F(WebRequest, GoesToTheHostOfItsKind) {
    const struct {
        const char* name;
        std::string url, expected;
    } cases[] = {
        {"getStringUrl", HVLUrl::getStringUrl("/a b"), "https://service.test/a b"},
        {"getStringUrlBaseNET", HVLUrl::getStringUrlBaseNET("/a"), "https://service.test/a"},
        {"getUrl", HVLUrl::getUrl("/a").absoluteString, "https://service.test/a"},
        {"getStringUrlBaseCOM", HVLUrl::getStringUrlBaseCOM("/a"), "https://site.test/a"},
        {"getStringUrlBaseWeb", HVLUrl::getStringUrlBaseWeb("/a"), "https://app.test:8443/a"},
        {"getStringTestUrl", HVLUrl::getStringTestUrl("/a"), "https://192.0.2.1/a"},
        {"getStringUrlBaseTest", HVLUrl::getStringUrlBaseTest("/a"), "https://192.0.2.1/a"},
    };

    for (const auto& row : cases) {
        EXPECT_EQ(row.url, row.expected) << row.name;
    }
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
        {"a leading blank", " Error: x", " Error: x", " Error: x", {}, {}},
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

        const struct {
            const char* name;
            std::function<Answer(Slot&)> send;
            Answer result;
            Slot error;
        } operations[] = {
            {"GET", [&](Slot& slot) { return util.getContentOfUrlGetRequest("u", slot); }, row.text, row.error},
            {"text", [&](Slot& slot) { return util.getStringContentOfUrl("u", slot); }, row.text, row.error},
            {"text in time", [&](Slot& slot) { return util.getStringContentOfUrl("u", 2, slot); }, row.text, row.error},
            {"bytes in time", [&](Slot& slot) { return util.getContentOfUrl("u", 2, slot); }, row.bytes, row.error},
            {"bytes", [&](Slot& slot) { return util.getContentOfUrl("u", slot); }, row.answer,
             row.answer ? Slot() : transport},
        };

        for (const auto& operation : operations) {
            Slot error;
            EXPECT_EQ(operation.send(error), operation.result) << operation.name;
            EXPECT_EQ(error, operation.error) << operation.name;
        }
        Slot error = transport; // an old one is cleared
        EXPECT_EQ(util.getStringContentOfUrlWithoutSpaceEscape("u", error), row.text);
        EXPECT_EQ(error, row.refusal);
    }
}

TEST_F(WebRequest, AsksTwiceForThePublicAddressAndThenTheMachine) {
    const struct {
        const char* name;
        std::vector<Answer> answers;
        std::string local, result;
        Matcher<Lines> log;
    } cases[] = {
        {"an answer, unchecked", {R"({"remoteIp":"no address"})"}, "10.0.0.5", "no address", IsEmpty()},
        {"the second time", {{}, R"({"remoteIp":"1.1.1.1"})"}, "10.0.0.5", "1.1.1.1", IsEmpty()},
        {"no address in the answer",
         {"[]", {}},
         "10.0.0.5",
         "10.0.0.5",
         ElementsAre("HavrelHelper : Failed to GET IP getRemoteIP")},
        {"no text, no JSON, no local address",
         {R"({"remoteIp":7})", "<html>"},
         "127.0.0.1",
         "192.168.1.1",
         ElementsAre(_, StartsWith("Response for getRemoteIP:E"))},
    };

    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        fakes::network::reset();
        fakes::network::interfaces({{{"eth0", true, row.local}}});
        fakes::network::onRequest(
            [&](const auto&, auto&) { return row.answers.at(fakes::network::requests().size() - 1); });
        EXPECT_EQ(HVLIPAddressUtil::externalIPAddress(), row.result);
        EXPECT_THAT(takeLog(generalLog), row.log);
        EXPECT_EQ(fakes::network::requests().size(), row.answers.size());
        for (const auto& request : fakes::network::requests()) {
            EXPECT_EQ(request.method, "GET");
            EXPECT_EQ(request.url, "https://api.test/hvlnew/getRemoteIP");
            EXPECT_EQ(request.timeout, std::chrono::seconds(5));
        }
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
    EXPECT_TRUE(HVLIPAddressUtil::isValidIP4Address("1.2.3.4"));
    EXPECT_FALSE(HVLIPAddressUtil::isValidIP6Address("1.2.3.4"));
}
