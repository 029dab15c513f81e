/*
 * Reads an image's EXIF property items by running a fixed PowerShell script in a child process.
 * The script prints one compact JSON object, keyed by the tag number as four hexadecimal digits,
 * and readProperties passes those bytes on unparsed. The image path travels in the child's
 * environment, so it needs no quoting.
 */
#include "platform/win/system_exif_win.h"

namespace zarvi::platform::win_impl {

// Each item has its own try, so a malformed value drops that tag and the rest survive. Other
// types, empty text and zero denominators are left out; the rational 28/10 becomes 2.8.
QString WindowsSystemExif::script()
{
    // Property item types: 1 bytes, 2 ASCII, 3 16-bit, 4 32-bit, 5 rational.
    return QStringLiteral(
        "Add-Type -AssemblyName System.Drawing; "
        "$img = [System.Drawing.Image]::FromFile($env:ZARVI_EXIF_PATH); "
        "try { "
        "$out = @{}; "
        "foreach ($p in $img.PropertyItems) { "
        "try { "
        "$k = $p.Id.ToString('X4'); $v = $null; "
        "switch ($p.Type) { "
        "1 { $v = [System.Text.Encoding]::ASCII.GetString($p.Value) } "
        "2 { $v = [System.Text.Encoding]::ASCII.GetString($p.Value).TrimEnd([char]0) } "
        "3 { $v = [System.BitConverter]::ToUInt16($p.Value, 0) } "
        "4 { $v = [System.BitConverter]::ToUInt32($p.Value, 0) } "
        "5 { $n = [System.BitConverter]::ToUInt32($p.Value, 0); $d = [System.BitConverter]::ToUInt32($p.Value, 4); "
        "if ($d -ne 0) { $v = [math]::Round($n / $d, 2) } } "
        "} "
        "if ($null -ne $v -and \"$v\" -ne '') { $out[$k] = $v } "
        "} catch { } "
        "} "
        "$out | ConvertTo-Json -Compress "
        "} finally { $img.Dispose() }");
}

QCoro::Task<std::optional<QByteArray>> WindowsSystemExif::readProperties(QString path)
{
    if (!m_launcher || path.isEmpty())
        co_return std::nullopt;
    ProcessLauncher::Request request;
    request.program = QStringLiteral("powershell");
    request.arguments = {QStringLiteral("-Command"), script()};
    request.environment.insert(QString::fromLatin1(kPathVariable), path);
    request.timeoutMs = kTimeoutMs;
    auto running = m_launcher->run(request);
    const ProcessLauncher::Result result = co_await running;
    // Output counts only after a start, an end in time and exit code 0.
    if (!result.started || result.timedOut || result.crashed || result.exitCode != 0)
        co_return std::nullopt;
    co_return result.standardOutput;
}

} // namespace zarvi::platform::win_impl
