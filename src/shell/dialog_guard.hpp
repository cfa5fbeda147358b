#pragma once

// Which of the engine's requests for a dialog over the window the user gets to see. The engine
// does not say which document asked; documents that are not the service's have these calls
// replaced in their own page (see the dialog guard script), and what still reaches the window
// is judged by the document the window shows.

#include <string_view>

#include "shell/navigation_scope.hpp"

namespace vq::shell {

enum class PageDialog {
    Alert,
    Confirm,
    Prompt,
    // "Leave this page?" when a page that asked for it is being left.
    BeforeUnload,
    Print,
};

// True when the dialog is shown (drawn by the program and titled with its name, or the
// engine's print dialog): only while the window shows a page the scope lets show dialogs (the
// service's own), and never for leaving a page; a window without a scope shows none. Otherwise
// it is answered at once as a page without dialogs would be: an alert returns, a confirm
// answers false, a prompt null, nothing is printed, and the page is left.
bool dialog_shown(PageDialog dialog, std::string_view top_document_url,
                  const NavigationScope* scope);

}  // namespace vq::shell
