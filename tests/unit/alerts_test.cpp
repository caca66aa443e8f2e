// The alerts' core: settings from network.ini, the JSON messages, the bounded queue and the
// center that turns the station's moments into messages and keeps the state message.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "alerts/alert_center.h"
#include "alerts/alert_messages.h"
#include "alerts/alert_queue.h"
#include "alerts/alert_settings.h"

namespace velkantor::alerts {
namespace {

struct SettingsCase {
    const char* name;
    const char* ini;
    bool mqtt;
    const char* host;
    int port;
    const char* topic;
    std::vector<std::string> webhooks;
    const char* problem;  // a piece of the one problem line, or "" for none
};

const SettingsCase kSettingsCases[] = {
    {"no section: off", "[station]\nstation = ABC\n", false, "", 1883, "velkantor/ABC", {}, ""},
    {"broker and station code",
     "[station]\nstation = ABC\n[alerts]\nmqtt = broker.lan:1884\n",
     true,
     "broker.lan",
     1884,
     "velkantor/ABC",
     {},
     ""},
    {"port alone: this machine",
     "[alerts]\nmqtt = 1883\n",
     true,
     "127.0.0.1",
     1883,
     "velkantor/VELK",
     {},
     ""},
    {"own topic",
     "[alerts]\nmqtt = h:1\nmqtt_topic = home/quake\n",
     true,
     "h",
     1,
     "home/quake",
     {},
     ""},
    {"webhooks",
     "[alerts]\nwebhook = http://a/x, https://b:8443/y\n",
     false,
     "",
     1883,
     "velkantor/VELK",
     {"http://a/x", "https://b:8443/y"},
     ""},
    {"unknown key is named and ignored",
     "[alerts]\nmqtt = h:1\nmqt_user = x\n",
     true,
     "h",
     1,
     "velkantor/VELK",
     {},
     "[alerts] mqt_user (line 3): unknown key"},
    {"bad broker: off",
     "[alerts]\nmqtt = h:99999\nwebhook = http://a/\n",
     false,
     "",
     1883,
     "velkantor/VELK",
     {},
     "[alerts] mqtt (line 2): \"h:99999\" is not HOST:PORT"},
    {"bad webhook: off",
     "[alerts]\nmqtt = h:1\nwebhook = http://a/, ftp://b/\n",
     false,
     "h",
     1,
     "velkantor/VELK",
     {},
     "[alerts] webhook (line 3): \"ftp://b\""},
    {"wildcard topic: off",
     "[alerts]\nmqtt = h:1\nmqtt_topic = a/#\n",
     false,
     "h",
     1,
     "velkantor/VELK",
     {},
     "[alerts] mqtt_topic (line 3)"},
    {"timeout out of range: off",
     "[alerts]\nwebhook = http://a/\nwebhook_timeout = 0\n",
     false,
     "",
     1883,
     "velkantor/VELK",
     {},
     "[alerts] webhook_timeout (line 3)"},
};

TEST(AlertSettings, ReadFromNetworkIni) {
    for (const auto& c : kSettingsCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> problems;
        auto s = ParseAlertSettings(config::IniFile::parse(c.ini), problems);
        EXPECT_EQ(s.mqtt_enabled, c.mqtt);
        if (c.mqtt) {
            EXPECT_EQ(s.mqtt_host, c.host);
            EXPECT_EQ(s.mqtt_port, c.port);
        }
        EXPECT_EQ(s.mqtt_topic, c.topic);
        EXPECT_EQ(s.webhooks, c.webhooks);
        if (*c.problem) {
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
            EXPECT_EQ(problems[0].rfind("network.ini, ", 0), 0u) << problems[0];
        } else {
            EXPECT_TRUE(problems.empty()) << problems[0];
        }
    }
}

TEST(AlertSettings, CommandLineAddsToTheFileAndRefusesBadValues) {
    std::vector<std::string> problems;
    auto s = ParseAlertSettings(
        config::IniFile::parse("[alerts]\nwebhook = http://a/\n"), problems, {},
        config::NetworkOptions{.mqtt = "127.0.0.1:1999", .webhooks = {"https://b/", "b/"}});
    EXPECT_TRUE(s.mqtt_enabled);
    EXPECT_EQ(s.mqtt_port, 1999);
    EXPECT_EQ(s.webhooks, (std::vector<std::string>{"http://a/", "https://b/"}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "--webhook b: not an http:// or https:// address");
}

// Two stations on default settings on one broker: neither the client id (the broker would
// drop one for the other) nor the topic may be the same. They are made of the host name and
// the station folder's name, in characters every broker takes.
TEST(AlertSettings, DefaultClientIdAndTopicTellStationsApart) {
    struct Case {
        StationIdentity identity;
        const char* client_id;
        const char* topic;
    };
    const Case cases[] = {
        {{"pi4", "north"}, "velkantor-pi4-north", "velkantor/pi4/north"},
        {{"pi4", "south"}, "velkantor-pi4-south", "velkantor/pi4/south"},
        {{"pi4.lan", "my station+#/1"},
         "velkantor-pi4.lan-my_station___1",
         "velkantor/pi4.lan/my_station___1"},
        {{"", "north"}, "velkantor-station-north", "velkantor/station/north"},
    };
    const auto ini = config::IniFile::parse("[station]\nstation = ABC\n[alerts]\nmqtt = h:1\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client_id);
        std::vector<std::string> problems;
        auto s = ParseAlertSettings(ini, problems, c.identity);
        EXPECT_EQ(s.mqtt_client_id, c.client_id);
        EXPECT_EQ(s.mqtt_topic, c.topic);
        EXPECT_TRUE(is_topic_prefix(s.mqtt_topic));
    }
    // Long names still fit the client id's 64 characters, and still differ.
    std::vector<std::string> problems;
    std::string host(50, 'h');
    auto a = ParseAlertSettings(ini, problems, {host, std::string(40, 'f') + "1"});
    auto b = ParseAlertSettings(ini, problems, {host, std::string(40, 'f') + "2"});
    EXPECT_LE(a.mqtt_client_id.size(), 64u);
    EXPECT_NE(a.mqtt_client_id, b.mqtt_client_id);
    // What the file says wins over the defaults.
    auto set = ParseAlertSettings(
        config::IniFile::parse("[alerts]\nmqtt = h:1\nmqtt_client_id = me\nmqtt_topic = t/u\n"),
        problems, {"pi4", "north"});
    EXPECT_EQ(set.mqtt_client_id, "me");
    EXPECT_EQ(set.mqtt_topic, "t/u");
    EXPECT_TRUE(problems.empty());
}

TEST(AlertSettings, WebhookAddressesAreLoggedWithoutTheirTokens) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://hooks.example.org/services/T0/B0/SECRET", "https://hooks.example.org:443"},
        {"http://192.168.1.20:8123/api/webhook/SECRET", "http://192.168.1.20:8123"},
        {"https://user:SECRET@chat.example.org/x?token=SECRET", "https://chat.example.org:443"},
        {"http://h.lan?SECRET", "http://h.lan:80"},
        {"http://h.lan#SECRET", "http://h.lan:80"},
        {"HTTP://[fe80::1]:8080/SECRET", "http://[fe80::1]:8080"},
        {"https://[::1]/SECRET", "https://[::1]:443"},
        {"http://a@b@h.lan/SECRET", "http://h.lan:80"},
        {"htps://h.lan/SECRET", "htps://h.lan"},
        {"h.lan/SECRET?x=SECRET", "h.lan"},
    };
    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(webhook_for_log(url), shown) << url;
    }
}

TEST(AlertMessages, JsonPieces) {
    const std::pair<std::string, std::string> strings[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\ttab", "\"line\\nfeed\\ttab\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x01\x7f", "\"\\u0001\\u007f\""},
        {"caf\xc3\xa9", "\"caf??\""},  // bytes of no known encoding never break the JSON
    };
    for (const auto& [in, out] : strings) EXPECT_EQ(json_string(in), out);
    const std::pair<double, std::string> numbers[] = {
        {0, "0"},
        {-0.0, "0"},
        {18.1, "18.1"},
        {19436, "19436"},
        {-3.5, "-3.5"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [in, out] : numbers) EXPECT_EQ(json_number(in), out);
    EXPECT_EQ(iso_time(1781136133.9), "2026-06-11T00:02:13Z");
}

TEST(AlertMessages, EachKindAsJson) {
    // Board time in CEST: the moment is told in UTC and the board's clock with its zone.
    Moment m{"VELK", 1781136133 + 7200, "L", 7200};
    ChannelFacts ch3{3, "XX.VELK..HHZ"};
    EXPECT_EQ(event_start_json(m, {ch3, "20260611_000113.CH3", "2026/06/11 00:01:13", true}),
              R"({"type":"event_start","station":"VELK","time":"2026-06-11T00:02:13Z",)"
              R"("board_time":"2026-06-11T02:02:13+02:00",)"
              R"("lock":"L","channel":3,"seed":"XX.VELK..HHZ","start":"2026-06-11T00:01:13+02:00",)"
              R"("file":"20260611_000113.CH3","scheduled":true})");
    EXPECT_EQ(
        event_end_json(m, {ch3, "F.CH3", "2026/06/11 00:01:13", 18.1004, 19436, 3.84, 1810, false}),
        R"({"type":"event_end","station":"VELK","time":"2026-06-11T00:02:13Z",)"
        R"("board_time":"2026-06-11T02:02:13+02:00",)"
        R"("lock":"L","channel":3,"seed":"XX.VELK..HHZ","start":"2026-06-11T00:01:13+02:00",)"
        R"("file":"F.CH3","duration":18.1,"peak":19436,"max_ratio":3.8,"samples":1810,)"
        R"("at_stop":false})");
    EXPECT_EQ(alarm_json(m, {{1, ""}, -15770, 15000}),
              R"({"type":"alarm","station":"VELK","time":"2026-06-11T00:02:13Z",)"
              R"("board_time":"2026-06-11T02:02:13+02:00",)"
              R"("lock":"L","channel":1,"seed":"","value":-15770,"threshold":15000})");
    EXPECT_EQ(health_json(m, {"board_back", "seconds", 7205}),
              R"({"type":"board_back","station":"VELK","time":"2026-06-11T00:02:13Z",)"
              R"("board_time":"2026-06-11T02:02:13+02:00",)"
              R"("lock":"L","seconds":7205})");
    EXPECT_EQ(state_json(m, {true, true, false, {1, 3}, "F.CH3", 2}),
              R"({"type":"state","station":"VELK","time":"2026-06-11T00:02:13Z",)"
              R"("board_time":"2026-06-11T02:02:13+02:00",)"
              R"("lock":"L","state":"online","running":true,"board":"lost","recording":[1,3],)"
              R"("last_event":"F.CH3","alerts_dropped":2})");
    EXPECT_EQ(offline_json("VELK"), R"({"type":"state","station":"VELK","state":"offline"})");
}

TEST(AlertQueue, AFullQueueDropsTheOldestAndCountsIt) {
    AlertQueue queue(3);
    int dropped = 0;
    for (int i = 1; i <= 5; ++i) dropped += queue.push({Topic::event, std::to_string(i)});
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(queue.dropped(), 2u);
    std::string left;
    while (auto alert = queue.pop()) left += alert->json;
    EXPECT_EQ(left, "345");
    EXPECT_FALSE(queue.pop());
}

// What an output was given.
struct Recorded : AlertOutput {
    std::vector<Alert> alerts;
    std::vector<std::string> states;
    uint64_t lost = 0;
    void send(const Alert& alert) override { alerts.push_back(alert); }
    void state(const std::string& json) override { states.push_back(json); }
    uint64_t dropped() const override { return lost; }
};

struct CenterRig {
    double board = 1781136000;
    bool running = true;
    AlertSettings settings;
    Recorded out;
    std::unique_ptr<AlertCenter> center;
    CenterRig() {
        settings.disk_low_mb = 500;
        AlertCenter::Source source;
        source.moment = [this] { return Moment{"VELK", board, "N"}; };
        source.seed = [](int ch) { return "XX.VELK.." + std::string(ch == 0 ? "HHN" : "HHE"); };
        source.running = [this] { return running; };
        center = std::make_unique<AlertCenter>(settings, source);
        center->add_output(&out);
    }
};

TEST(AlertCenter, TheStateGoesOutAtEveryChangeAndOnceAMinute) {
    CenterRig rig;
    struct Step {
        double at;
        std::function<void(CenterRig&)> change;
        bool sent;
    };
    const Step steps[] = {
        {0, nullptr, true},  // the first
        {1, nullptr, false},
        {59, nullptr, false},
        {60, nullptr, true},  // a minute
        {61, [](CenterRig& r) { r.center->event_started(0, "F.CH1", "s", false); }, true},
        {62, nullptr, false},
        {63, [](CenterRig& r) { r.running = false; }, true},
        {64, [](CenterRig& r) { r.out.lost = 1; }, true},
        {65, [](CenterRig& r) { r.center->board_lost(); }, true},
    };
    size_t before = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at);
        rig.board += 1;  // the clock alone is no change
        if (step.change) step.change(rig);
        rig.center->second(step.at);
        EXPECT_EQ(rig.out.states.size(), before + (step.sent ? 1 : 0));
        before = rig.out.states.size();
    }
    EXPECT_NE(rig.out.states.back().find(R"("running":false,"board":"lost","recording":[1],)"
                                         R"("last_event":"","alerts_dropped":1)"),
              std::string::npos)
        << rig.out.states.back();
}

TEST(AlertCenter, MomentsBecomeMessagesOnTheirTopics) {
    CenterRig rig;
    runtime::EventSummary event{"F.CH2", "2026/06/11 00:00:01", 1810, 3.8, 19436};
    rig.center->event_started(1, "F.CH2", "2026/06/11 00:00:01", false);
    rig.center->alarm_exceeded(1, 16000, 15000);
    rig.center->event_ended(1, event, 18.1, false);
    rig.center->board_lost();
    rig.center->board_back(30);
    ASSERT_EQ(rig.out.alerts.size(), 5u);
    const Topic topics[] = {Topic::event, Topic::alarm, Topic::event, Topic::health, Topic::health};
    const char* types[] = {"event_start", "alarm", "event_end", "board_lost", "board_back"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rig.out.alerts[i].topic, topics[i]);
        EXPECT_EQ(rig.out.alerts[i].json.rfind(std::string(R"({"type":")") + types[i] + "\"", 0),
                  0u)
            << rig.out.alerts[i].json;
    }
    EXPECT_NE(rig.out.alerts[2].json.find(R"("seed":"XX.VELK..HHE")"), std::string::npos);
    EXPECT_EQ(rig.center->state_facts().last_event, "F.CH2");
    EXPECT_TRUE(rig.center->state_facts().recording.empty());
}

TEST(AlertCenter, ALowDiskIsToldOnceUntilTheSpaceComesBack) {
    CenterRig rig;
    // Megabytes free at each check, and whether that check tells (threshold 500).
    const std::pair<double, bool> checks[] = {
        {600, false}, {499, true},  {300, false}, {520, false},  // a wobble is not a recovery
        {551, false}, {560, false}, {400, true},  {0, false},
    };
    for (const auto& [mb, told] : checks) {
        SCOPED_TRACE(mb);
        size_t before = rig.out.alerts.size();
        rig.center->disk_space_checked(static_cast<uint64_t>(mb * 1e6));
        EXPECT_EQ(rig.out.alerts.size(), before + (told ? 1 : 0));
    }
    EXPECT_EQ(rig.out.alerts[0].json.find(R"({"type":"disk_low")"), 0u);
    EXPECT_NE(rig.out.alerts[0].json.find(R"("free_mb":499)"), std::string::npos);
}

}  // namespace
}  // namespace velkantor::alerts
