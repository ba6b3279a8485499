#pragma once

#include <QByteArray>
#include <QString>

// What a token endpoint's JSON answer says, read once for the sign-in and
// the renewal alike. A body that is not a JSON object reads as an answer
// that says nothing.
struct TokenAnswer
{
    // The provider's refusal, "error" or "error: description"; empty when
    // the answer holds no error.
    QString refusal;
    // Why the tokens cannot be kept, empty when they can: a token longer
    // than OAuthMaxTokenBytes, or a token_type other than Bearer (the only
    // kind POP3's OAuth2 sign-in carries). Never holds a token.
    QString problem;
    QString accessToken;
    QString refreshToken;
    qint64 lifetimeSeconds = 0; // expires_in; 0 or less when none was given
};

TokenAnswer readTokenAnswer(const QByteArray& body);
