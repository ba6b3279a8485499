// What a password command prints, as any command may print it: the secret
// is its first line exactly, and a failure's text never holds the secret.
#include "credentials/secret_command.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // Mostly 0 and small failures; any other code now and then.
    const std::uint8_t codeChoice = input.ConsumeIntegral<std::uint8_t>();
    const int exitCode = codeChoice < 128   ? 0
                         : codeChoice < 250 ? codeChoice - 127
                                            : input.ConsumeIntegral<int>();
    const std::string error = input.ConsumeRandomLengthString(4096);
    const std::string output = input.ConsumeRemainingBytesAsString();
    const QByteArray standardOutput = QByteArray::fromStdString(output);
    const QByteArray standardError = QByteArray::fromStdString(error);

    const SecretCommandResult result = secretFromOutput(standardOutput, standardError, exitCode);

    const qsizetype lineEnd = standardOutput.indexOf('\n');
    QByteArray line = lineEnd < 0 ? standardOutput : standardOutput.left(lineEnd);
    if (line.endsWith('\r'))
        line.chop(1);
    FUZZ_CHECK(result.ok == (exitCode == 0 && !line.isEmpty()));
    if (result.ok) {
        FUZZ_CHECK(result.secret == QString::fromUtf8(line));
        FUZZ_CHECK(result.error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(result.secret.isEmpty());
    FUZZ_CHECK(!result.error.isEmpty());
    FUZZ_CHECK(!result.error.contains(QLatin1Char('\n')));
    // The secret, or all of it but the blanks around it, is nowhere in what
    // the command said on its standard error. Stars in a secret could be
    // made again by the marks that hide it, and bytes that are not UTF-8
    // all read as the same mark: such secrets are not asked about.
    const QByteArray said = result.error.section(QStringLiteral(": "), 1).toUtf8();
    const QByteArray secret = line.trimmed();
    const bool comparable = !secret.isEmpty() && !secret.contains('*') &&
                            QString::fromUtf8(secret).toUtf8() == secret &&
                            !secret.contains("\xef\xbf\xbd");
    if (comparable)
        FUZZ_CHECK(!said.contains(secret));
    return 0;
}
