// The skill map in the real app at the window sizes people use: at the fitted zoom every
// category is named, no name is cut by the frame's edge, and the toolbar covers no node.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "app_driving.hpp"
#include "desktop_support.hpp"
#include "webdriver.hpp"

namespace lumenvine::test {
namespace {

// 25 categories of 12 skills, names in both scripts and of every length.
constexpr const char* seed_script = R"js(
const done = arguments[arguments.length - 1];
const call = (name, args) => window.__lumenvine.invoke(name, args);
const names = ['棋类 Board Games', '烹饪 Cooking', '音乐', 'Languages', '摄影 Photography',
  '编程', 'Running 跑步', '书法与篆刻 Calligraphy', '园艺', 'Woodworking', '数学 Mathematics',
  '绘画', 'Swimming', '天文 Astronomy', '历史', 'Chess Openings and Endgames', '舞蹈 Dance',
  '写作', 'Cycling 骑行', '化学', 'Knitting', '外语 日语', 'Climbing', '哲学 Philosophy', '茶道'];
(async () => {
  for (const name of names) {
    const category = await call('create_category', { req: { name } });
    await Promise.all(Array.from({ length: 12 }, (_, i) =>
      call('create_skill', { req: { category_id: category.id, name: `${name} ${i + 1}`,
        level: (i % 5) + 1, progress: (i * 37) % 101 } })));
  }
  return names;
})().then(done, (e) => done({ error: String(e) }));
)js";

// What the map shows now: the category names it draws, the names that leave the frame, and
// the nodes under the toolbar.
constexpr const char* measure_script = R"js(
const frame = document.querySelector('.map-frame').getBoundingClientRect();
const tools = document.querySelector('.map-tools').getBoundingClientRect();
const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const labels = [...document.querySelectorAll('.map-category-label')];
return {
  named: labels.map((l) => l.textContent),
  cut: [...document.querySelectorAll('.map-label')].filter((l) => {
    const r = l.getBoundingClientRect();
    return r.left < frame.left - 0.5 || r.right > frame.right + 0.5 ||
      r.top < frame.top - 0.5 || r.bottom > frame.bottom + 0.5;
  }).map((l) => l.textContent),
  covered: [...document.querySelectorAll('.map-node')]
    .filter((n) => meets(n.getBoundingClientRect(), tools))
    .map((n) => n.getAttribute('aria-label')),
};
)js";

class DesktopMap : public ::testing::Test {
protected:
    void start() {
        app_ = std::make_unique<WebDriverSession>(LUMENVINE_AUTOMATION_BINARY,
                                                  make_environment(user_.env()));
    }

    FakeUser user_;
    std::unique_ptr<WebDriverSession> app_;
};

TEST_F(DesktopMap, EveryCategoryIsNamedInsideTheFrameAndClearOfTheToolbar) {
    start();
    set_up_password(*app_, app_password);
    const auto names = app_->execute_async(seed_script);
    ASSERT_TRUE(names.is_array()) << names.dump();
    press(*app_, "技能树");
    ASSERT_TRUE(shows(*app_, "棋类 Board Games"));
    press(*app_, "图谱");
    ASSERT_TRUE(app_->wait_for("document.querySelector('.map-frame') !== null"));

    for (const auto& [width, height] : {std::pair{1280, 800}, {960, 680}, {800, 600}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(size);
        app_->set_window_size(width, height);
        ASSERT_TRUE(app_->wait_for("innerWidth === " + std::to_string(width) +
                                   " && innerHeight === " + std::to_string(height)));
        app_->execute("document.querySelector('.map-tool[aria-label=\"适应窗口\"]').click()");
        // The fit and the labels settle over a few frames, and the labels of the size before
        // stay up until then: wait for the whole picture, then say what is wrong if it never came.
        nlohmann::json shown;
        const bool settled = eventually([&] {
            shown = app_->execute(measure_script);
            return shown.at("named").size() == names.size() && shown.at("cut").empty() &&
                   shown.at("covered").empty();
        });
        EXPECT_TRUE(settled) << shown.dump();
        // A label is the category's icon, then its whole name.
        nlohmann::json missing = nlohmann::json::array();
        for (const auto& name : names) {
            const std::string whole = " " + name.get<std::string>();
            if (std::none_of(shown.at("named").begin(), shown.at("named").end(),
                             [&](const nlohmann::json& label) {
                                 return label.get<std::string>().ends_with(whole);
                             })) {
                missing.push_back(name);
            }
        }
        EXPECT_EQ(missing, nlohmann::json::array()) << shown.at("named").dump();
        EXPECT_EQ(shown.at("cut"), nlohmann::json::array()) << "no name across the frame's edge";
        EXPECT_EQ(shown.at("covered"), nlohmann::json::array()) << "no node under the toolbar";
        std::ofstream(
            std::filesystem::path(LUMENVINE_ARTIFACT_DIR) / ("desktop-map-" + size + ".png"),
            std::ios::binary)
            << app_->screenshot_png();
    }
}

}  // namespace
}  // namespace lumenvine::test
