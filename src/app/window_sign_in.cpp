#include "app/window_sign_in.h"

#include "app/sign_in_keeper.h"
#include "credentials/browser_sign_in.h"
#include "platform/forward_page.h"
#include "ui/sign_in_editor.h"

#include <QDesktopServices>

std::unique_ptr<BrowserSignIn> makeWindowSignIn(SignInEditor& editor, SignInKeeper& keeper,
                                                Prompter& prompter)
{
    // The desktop's opener and the browser it starts are given a page that
    // forwards to the address, never the address: their command lines are
    // open to every local user. True once the opener has started; whether
    // a browser came up is not known, so the address stays in view while
    // the sign-in waits.
    auto page = std::make_shared<ForwardPage>();
    const auto open = [page](const QUrl& url) {
        QString error;
        if (!page->write(url, &error)) {
            qWarning("No browser started for the sign-in: %s", qPrintable(error));
            return false;
        }
        if (QDesktopServices::openUrl(page->fileUrl()))
            return true;
        page->remove();
        return false;
    };
    const auto keep = [&keeper](const MailboxKey& mailbox, const OAuthClient& client,
                                const OAuthTokens& tokens, QString* error) {
        return keeper.keepOAuthSignIn(mailbox, client, tokens, error);
    };
    auto signIn = std::make_unique<BrowserSignIn>(open, keep, prompter);
    // A sign-in ended, given up or replaced takes its page along.
    QObject::connect(signIn.get(), &BrowserSignIn::stateChanged, signIn.get(),
                     [page](const BrowserSignInState& state) {
                         if (state.stage == BrowserSignInStage::Idle)
                             page->remove();
                     });
    editor.setBrowserSignIn(signIn.get());
    return signIn;
}
