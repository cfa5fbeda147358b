/*
 * Grants a dialog by asking the scope about the top document, after the null check that needs.
 */
#include "shell/dialog_guard.hpp"

namespace vq::shell {

bool dialog_shown(PageDialog dialog, std::string_view top_document_url,
                  const NavigationScope* scope) {
    if (dialog == PageDialog::BeforeUnload || scope == nullptr)
        return false;
    return scope->may_show_dialogs(top_document_url);
}

}  // namespace vq::shell
