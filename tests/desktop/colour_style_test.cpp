// A stored colour is drawn only when it is a plain colour: hostile texts stored through the
// bridge never reach any element's style.
#include <gtest/gtest.h>

#include "app_driving.hpp"
#include "desktop_support.hpp"

namespace lumenvine::test {
namespace {

TEST(DesktopColours, HostileColourTextsNeverReachAStyle) {
    // A colour value holds at most 32 code points: the hostile texts are written that short.
    const std::vector<std::string> hostile = {
        "url(http://127.0.0.1:9/c.png)",
        "image-set(url(//127.0.0.1:9) 1x)",
        "red;background:url(//10.0.0.9)",
        "#fff url(//127.0.0.1:9/c.png)",
    };
    FakeUser user;
    WebDriverSession app(LUMENVINE_AUTOMATION_BINARY, make_environment(user.env()));
    set_up_password(app, "colour test 3");
    // Longer ones are not stored at all.
    const std::vector<std::string> longer_ones = {
        "image-set(url(http://127.0.0.1:9/colour.png) 1x)",
        "red; background-image: url(http://127.0.0.1:9/colour.png)",
    };
    for (const std::string& longer : longer_ones) {
        EXPECT_EQ(app.execute_async(R"js(
            const [name, color, done] = arguments;
            window.__lumenvine.invoke('create_category', {req: {name, color}})
                .then(c => done(c.name), e => done(String(e)));)js",
                                    {"过长", longer}),
                  "颜色值过长（最多 32 个字符）")
            << longer;
    }
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        const auto created = app.execute_async(R"js(
            const [name, color, done] = arguments;
            window.__lumenvine.invoke('create_category', {req: {name, color}})
                .then(c => window.__lumenvine.invoke('create_skill',
                                                     {req: {category_id: c.id, name: name + ' skill'}}))
                .then(s => done(s.name), e => done(String(e)));)js",
                                               {"分类" + std::to_string(i), hostile[i]});
        ASSERT_EQ(created, "分类" + std::to_string(i) + " skill") << hostile[i];
    }

    // Every computed property of every element (SVG included) wherever categories are drawn. The
    // page's own icons are images of its own origin; nothing else may be an image.
    const char* foreign_images = R"js(
        const found = [];
        const page = location.protocol + '//' + location.host + '/';
        const own = (url) => {
          // Custom properties keep the text as written: unquote, unescape, then resolve.
          const text = url.trim().replace(/^["']|["']$/g, '').replace(/\\(.)/g, '$1');
          try {
            return new URL(text, document.baseURI).href.startsWith(page);
          } catch {
            return false;
          }
        };
        for (const element of document.querySelectorAll('*')) {
          const style = getComputedStyle(element);
          for (const property of style) {
            const value = style.getPropertyValue(property);
            const urls = [...value.matchAll(/url\(([^)]*)\)/g)].map((m) => m[1]);
            if (value.includes('image-set(') || !urls.every(own)) {
              found.push(element.tagName + ' ' + property + ': ' + value);
            }
          }
        }
        return found;)js";
    struct View {
        const char* control;  // pressed to show it
        const char* ready;    // holds once it is drawn
    };
    const View views[] = {
        {"技能树", "document.body.innerText.includes('分类3 skill')"},
        {"图谱", "document.querySelector('[aria-label^=\"技能图谱\"]')"},
        {"仪表盘", "document.body.innerText.includes('分类3')"},
    };
    for (const auto& view : views) {
        press(app, view.control);
        ASSERT_TRUE(app.wait_for(view.ready)) << view.control;
        EXPECT_EQ(app.execute(foreign_images), nlohmann::json::array()) << view.control;
    }
}

}  // namespace
}  // namespace lumenvine::test
