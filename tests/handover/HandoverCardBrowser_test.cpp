// Hand-over cards opened for real in headless Chromium, driven over the
// DevTools protocol: the test types the PIN into the unmodified card, presses
// the button or Enter, waits until the page shows its entries or its error
// line, and reads the DOM back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "HeadlessChromium.hpp"
#include "handover/OfflineHandoverCardGenerator.hpp"

namespace pelisk {
namespace {

namespace fs = std::filesystem;
namespace Gen = OfflineHandoverCardGenerator;
using pelisk::testing::HeadlessChromium;

constexpr const char* kPIN = "482913";
// Would create an image element and run its handler if the page inserted it as HTML; the tests
// expect it to show up as plain text.
constexpr const char* kMarkup = "<img src=x onerror=alert(1)>";
// Compared with the browser's own serialisation of the DOM, so the spacing in the style attribute
// has to match exactly.
constexpr const char* kErrorLine =
    "<div id=\"errMsg\" style=\"display: block;\">Mã PIN không chính xác hoặc tệp đã bị thay đổi.</div>";

enum class Press { button, enterKey };

// Types the PIN, submits it, waits for the outcome and returns the DOM; with
// reveal, every "Hiện" button is pressed first.
std::string unlockScript(std::string_view pin, Press press, bool reveal) {
    // Builds an async function whose promise resolves to the page's HTML. The PIN goes through a
    // JSON dump, which quotes and escapes it as a JavaScript string. The loop polls every 20 ms up
    // to 3000 times, about 60 s; if neither box appears the HTML is returned anyway, and the
    // caller's checks then fail on it.
    return "(async function () {\n"
           "  const pin = document.getElementById('pinInput');\n"
           "  const box = document.getElementById('contentBox');\n"
           "  const error = document.getElementById('errMsg');\n"
           "  pin.value = " +
           nlohmann::json(std::string(pin)).dump() + ";\n" +
           (press == Press::button
                ? "  document.getElementById('unlockBtn').click();\n"
                : "  pin.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));\n") +
           "  for (let i = 0; i < 3000 && box.style.display !== 'block' && error.style.display !== 'block'; "
           "i++)\n"
           "    await new Promise(function (r) { setTimeout(r, 20); });\n" +
           (reveal ? "  box.querySelectorAll('button').forEach(function (b) { if (b.textContent === 'Hiện') "
                     "b.click(); });\n"
                   : "") +
           "  return document.documentElement.outerHTML;\n"
           "})()";
}

// Owns a temporary directory that holds both the card file and the browser profile. A test seals a
// card, passes its HTML to open(), then uses tryPIN() and evaluate() on the loaded page.
class BrowserCard : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HeadlessChromium::installed()) {
            // Skipping returns from SetUp at once, so dir_ stays empty; TearDown still runs and
            // checks for that.
            GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
        }
        char pattern[] = "/tmp/pelisk-card-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The browser must go first, because its profile lies inside the directory removed below.
        browser_.reset();
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }

    // Saves the card and opens it in a fresh browser.
    void open(const std::string& document) {
        const fs::path file = dir_ / "card.html";
        // Binary mode writes the document byte for byte, and the temporary stream closes the file
        // before the browser loads it.
        std::ofstream(file, std::ios::binary) << document;
        browser_ = std::make_unique<HeadlessChromium>(dir_ / "profile");
        ASSERT_TRUE(browser_->ok()) << browser_->error();
        ASSERT_TRUE(browser_->open("file://" + file.string())) << browser_->error();
    }

    // Scripts must yield a string, which is why the tests wrap numbers in String(...). A failed
    // script is recorded and gives "", so the caller carries on with its own checks.
    std::string evaluate(const std::string& script) {
        const auto value = browser_->evaluate(script);
        EXPECT_TRUE(value.has_value()) << browser_->error();
        return value.value_or("");
    }

    std::string tryPIN(std::string_view pin, Press press = Press::button, bool reveal = false) {
        return evaluate(unlockScript(pin, press, reveal));
    }

    fs::path dir_;
    std::unique_ptr<HeadlessChromium> browser_;
};

// The first entry mixes markup, quotes, an ampersand and a line break into its title, concealed
// value and note. The third member of a field marks it as concealed. The second entry has an empty
// note.
std::vector<HandoverCardEntry> sampleEntries() {
    return {
        {"Cổng quản trị " + std::string(kMarkup),
         "Website & App",
         {{"Đường dẫn (URL)", "https://admin.example.test/login", false},
          {"Tài khoản / Định danh", "ops@example.test", false},
          {"Mật khẩu", "s3cr3t-\"q\"-&-<b>bold</b>-%", true}},
         "Ghi chú " + std::string(kMarkup) + "\ndòng hai"},
        {"Máy chủ build", "Server / VPS", {{"Lệnh SSH", "ssh -p 2222 deploy@build.example.test", false}}, ""},
    };
}

TEST_F(BrowserCard, RightPINShowsEveryEntryAsText) {
    const auto card =
        Gen::sealCard("Bàn giao cho Minh", sampleEntries(), std::string(kPIN), Gen::defaultIterations);
    open(card.htmlDocument);
    // The PIN field must have the focus as soon as the page loads, with no click.
    EXPECT_EQ(evaluate("document.activeElement.id"), "pinInput");
    const std::string masked = tryPIN(kPIN);
    EXPECT_NE(masked.find("<div id=\"lockBox\" style=\"display: none;\">"), std::string::npos) << masked;
    EXPECT_NE(masked.find("<div id=\"contentBox\" style=\"display: block;\">"), std::string::npos);
    EXPECT_NE(masked.find("••••••••••••"), std::string::npos);
    // outerHTML writes '&' in text as "&amp;" but leaves quotes alone, so this is the form the
    // value would take if it were visible.
    EXPECT_EQ(masked.find("s3cr3t-\"q\"-&amp;"), std::string::npos) << "a concealed value shows before Hiện";

    const std::string dom = evaluate(
        "document.querySelectorAll('#contentBox button').forEach(function (b) {"
        " if (b.textContent === 'Hiện') b.click(); }); document.documentElement.outerHTML");
    // The needles are in serialised form: "&lt;img" shows that the markup arrived as text, and the
    // ">" and "<" around some of them require the complete text of an element. The ids hold the
    // entry and field index, so v_0_2 is the password of the first entry.
    for (const char* shown :
         {"Bàn giao cho Minh", "Máy chủ build", "Server / VPS", "Website &amp; App",
          "ssh -p 2222 deploy@build.example.test", "https://admin.example.test/login", "ops@example.test",
          ">Ghi chú<", ">s3cr3t-\"q\"-&amp;-&lt;b&gt;bold&lt;/b&gt;-%<",
          ">Cổng quản trị &lt;img src=x onerror=alert(1)&gt;<",
          ">Ghi chú &lt;img src=x onerror=alert(1)&gt;\ndòng hai<", "id=\"v_0_0\"", "id=\"v_0_2\"",
          "id=\"v_1_0\""}) {
        EXPECT_NE(dom.find(shown), std::string::npos) << shown;
    }
    // A literal "<" in text is serialised as "&lt;", so these strings could only come from real
    // elements.
    EXPECT_EQ(dom.find("<img"), std::string::npos);
    EXPECT_EQ(dom.find("<b>bold"), std::string::npos);
    EXPECT_EQ(
        evaluate(
            "String(document.querySelectorAll('#contentBox img, #contentBox b:not(:first-child)').length)"),
        "0");
    EXPECT_EQ(evaluate("String(document.querySelectorAll('#contentBox .entry').length)"), "2");
}

TEST_F(BrowserCard, WrongPINShowsOnlyTheErrorLineAndAllowsAnotherTry) {
    const auto card = Gen::sealCard("", sampleEntries(), std::string(kPIN), 20000);
    open(card.htmlDocument);
    const std::string wrong = tryPIN("000000", Press::enterKey);
    EXPECT_NE(wrong.find(kErrorLine), std::string::npos) << wrong;
    // The content box must be without children, not merely hidden, so that no decrypted entry can
    // be read from the DOM.
    EXPECT_NE(wrong.find("<div id=\"contentBox\"></div>"), std::string::npos);
    EXPECT_EQ(wrong.find("<div id=\"lockBox\" style=\"display: none;\">"), std::string::npos);
    for (const char* hidden : {"Máy chủ build", "ops@example.test", "admin.example.test", "Ghi chú "}) {
        EXPECT_EQ(wrong.find(hidden), std::string::npos) << hidden;
    }
    // The spaces and the tab around the PIN have to be ignored. This runs on the same page as the
    // wrong try, so it also shows that a failure leaves the form usable and that success hides the
    // error line again.
    const std::string right = tryPIN(std::string("  ") + kPIN + "\t", Press::enterKey);
    EXPECT_NE(right.find("Máy chủ build"), std::string::npos);
    EXPECT_NE(right.find("<div id=\"errMsg\" style=\"display: none;\">"), std::string::npos);
}

TEST_F(BrowserCard, AlteredCiphertextRefusesTheRightPIN) {
    auto card = Gen::sealCard("Thẻ", sampleEntries(), std::string(kPIN), 20000);
    // The 7 skips the characters of "ct": " including the opening quote, leaving the index of the
    // first ciphertext character.
    const std::size_t ct = card.htmlDocument.find("\"ct\": \"") + 7;
    char& c = card.htmlDocument[ct + 10];
    // Choosing between two letters guarantees a real change whatever was there, while the length
    // stays the same. The right PIN must then end in the same error line as a wrong one.
    c = c == 'A' ? 'B' : 'A';
    open(card.htmlDocument);
    const std::string dom = tryPIN(kPIN);
    EXPECT_NE(dom.find(kErrorLine), std::string::npos) << dom;
    EXPECT_EQ(dom.find("Máy chủ build"), std::string::npos);
}

TEST_F(BrowserCard, MarkupTitleAndEmptyCard) {
    const auto card = Gen::sealCard(kMarkup, {}, std::string(kPIN), 20000);
    open(card.htmlDocument);
    // document.title returns the decoded text, so equality shows that the markup in the title was
    // kept as characters.
    EXPECT_EQ(evaluate("document.title"), std::string(kMarkup) + " — Pelisk Encrypted Card");
    EXPECT_EQ(evaluate("document.querySelector('h1').textContent"), kMarkup);
    const std::string dom = tryPIN(kPIN);
    // A card without entries still unlocks: the box is displayed but empty, and this is not
    // treated as an error.
    EXPECT_NE(dom.find("<div id=\"contentBox\" style=\"display: block;\"></div>"), std::string::npos) << dom;
    EXPECT_EQ(evaluate("String(document.querySelectorAll('img').length)"), "0");
}

}  // namespace
}  // namespace pelisk
