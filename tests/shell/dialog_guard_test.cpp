#include <gtest/gtest.h>

#include "shell/dialog_guard.hpp"

namespace vq::shell {
namespace {

TEST(DialogGuard, OnlyTheServicesOwnPageGetsDialogsAndNobodyIsAskedToStay) {
    struct Case {
        PageDialog dialog;
        const char* top_document;
        bool shown;
    };
    const Case cases[] = {
        {PageDialog::Confirm, "https://trade.morvane.vn/dashboard", true},
        {PageDialog::Alert, "https://TRADE.morvane.vn:8443/dashboard/orders?x=1", true},
        {PageDialog::Prompt, "https://trade.morvane.vn/dashboard", true},
        {PageDialog::Print, "https://trade.morvane.vn/dashboard", true},
        // Leaving a page is never held up by a question.
        {PageDialog::BeforeUnload, "https://trade.morvane.vn/dashboard", false},
        // Whatever else the window shows gets no dialog over it.
        {PageDialog::Prompt, "http://trade.morvane.vn/dashboard", false},
        {PageDialog::Prompt, "https://partner.example/widget", false},
        {PageDialog::Alert, "https://trade.morvane.vn.partner.example/", false},
        {PageDialog::Alert, "https://partner.example\\@trade.morvane.vn/", false},
        {PageDialog::Print, "vq-local://vq.localhost/index.html", false},
        {PageDialog::Confirm, "about:blank", false},
        {PageDialog::Confirm, "blob:https://trade.morvane.vn/1f", false},
        {PageDialog::Alert, "", false},
    };
    // The program's own scope, and the same from a service host written with capitals.
    const auto program = program_navigation_scope();
    const auto capitals = NavigationScope::for_service("Trade.Morvane.vn", "vq.localhost");
    ASSERT_TRUE(program.has_value() && capitals.has_value());
    for (const NavigationScope* scope : {&*program, &*capitals}) {
        for (const Case& c : cases) {
            EXPECT_EQ(dialog_shown(c.dialog, c.top_document, scope), c.shown)
                << c.top_document << " " << static_cast<int>(c.dialog);
        }
    }
    // A window without a scope shows none.
    EXPECT_FALSE(dialog_shown(PageDialog::Alert, "https://trade.morvane.vn/", nullptr));
}

}  // namespace
}  // namespace vq::shell
