// The hand-off link ("d7xgpgguard://open/?gpg_appid=..&zarn_appid=..") and the
// command-line options, read into one LaunchArguments record.
#include "PlayGamesHandoff/Source/D7XGpgGuarder.h"

#include "PlayGamesHandoff/Source/GpgGuardConsole.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace D7XL {
namespace {

// Matched anywhere inside an argument and removed wherever it appears; what remains is read as the
// query.
const QString kLinkPrefix = QStringLiteral("d7xgpgguard://open/");

// Reads every link argument into `arguments`; true when any key was known.
bool ReadLinks(const QStringList& all, D7XGpgGuarder::LaunchArguments& arguments)
{
    bool matched = false;
    // Every argument is scanned, the program path included; several links merge, and a later value
    // for a key overwrites an earlier one.
    for (const QString& argument : all) {
        if (!argument.contains(kLinkPrefix))
            continue;
        QString rest = argument;
        rest.remove(kLinkPrefix);
        // Every '?' is removed, not only the one after the prefix.
        rest.remove(QLatin1Char('?'));
        // SkipEmptyParts drops empty pairs, so "a=1&&b=2" reads as two pairs.
        for (const QString& pair : rest.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            // Empty pieces are skipped too, so "key=" and "=value" each give one piece and are
            // ignored, and "a=b=c" takes "b" as the value.
            const QStringList pieces = pair.split(QLatin1Char('='), Qt::SkipEmptyParts);
            // A pair without a value is ignored.
            if (pieces.size() < 2)
                continue;
            const QString& key = pieces[0];
            const QString& value = pieces[1];
            ConsoleOut() << "<param> " << key << ": " << value << Qt::endl;
            // A key matches by case-insensitive substring, and the first name in the chain below
            // that it contains wins; "GPG_APPID" and "my_gpg_appid" both set gpg_appid.
            auto has = [&key](const char* name) { return key.contains(QLatin1String(name), Qt::CaseInsensitive); };
            // Only the exact text "1" sets a flag; any other value, "true" included, clears it,
            // even one set by an earlier pair.
            const bool one = value == QStringLiteral("1");
            if (has("gpg_appid"))
                arguments.gpg_appid = value;
            else if (has("zarn_appid"))
                arguments.zarn_appid = value;
            else if (has("force_gpg_install"))
                arguments.force_gpg_install = one;
            else if (has("force_skip_gpgtest"))
                arguments.force_skip_gpgtest = one;
            else if (has("server_mode"))
                arguments.server_mode = value;
            else if (has("force_gpg_bypass"))
                arguments.force_gpg_bypass = one;
            else
                continue;
            // Only known keys count, so a link with nothing but unknown keys falls through to the
            // command-line options.
            matched = true;
        }
    }
    return matched;
}

bool ReadOptions(const QStringList& all, D7XGpgGuarder::LaunchArguments& arguments)
{
    // parse() returns false on an unknown option or a missing option value instead of ending the
    // program, and it takes the first argument as the program name.
    QCommandLineParser parser;
    // The default value is a marker ChooseServerMode turns into REAL; value() returns it when -s
    // is absent.
    const QCommandLineOption server({QStringLiteral("s"), QStringLiteral("server_mode")},
                                    QStringLiteral("런처 서버 모드 (DEV, TEST, SANDBOX, REAL)"), QStringLiteral("target"),
                                    QStringLiteral("build_server_mode"));
    const QCommandLineOption gpg({QStringLiteral("g"), QStringLiteral("gpg_appid")},
                                 QStringLiteral("GPG Launcher Scheme 생성용 GPG AppId값"), QStringLiteral("gpg_appid"));
    const QCommandLineOption zarn({QStringLiteral("h"), QStringLiteral("zarn_appid")},
                                  QStringLiteral("Drevix Launcher Scheme 생성용 ZARN AppId값"), QStringLiteral("zarn_appid"));
    const QCommandLineOption install({QStringLiteral("i"), QStringLiteral("force_gpg_install")},
                                     QStringLiteral("GPG 런처 인스톨러 강제 다운로드 & 설치"));
    const QCommandLineOption skip({QStringLiteral("t"), QStringLiteral("force_skip_gpgtest")},
                                  QStringLiteral("GPG 서비스 상태 체크 건너뛰기"));
    const QCommandLineOption bypass({QStringLiteral("p"), QStringLiteral("force_gpg_bypass")},
                                    QStringLiteral("GPG 서비스 강제 바이패스 테스트"));
    parser.addOptions({server, gpg, zarn, install, skip, bypass});
    if (!parser.parse(all)) {
        ConsoleOut() << " > 명령줄 파싱 오류: " << parser.errorText() << Qt::endl;
        return false;
    }
    // Both ids must be given in option form; names().last() is the long name for the error line.
    for (const auto& [option, shortName] : {std::pair{&gpg, "g"}, std::pair{&zarn, "h"}}) {
        if (!parser.isSet(*option)) {
            ConsoleOut() << " > 명령줄 파싱 오류: --" << option->names().last() << " (또는 -" << shortName
                         << ") 없음." << Qt::endl;
            return false;
        }
    }
    arguments.gpg_appid = parser.value(gpg);
    arguments.zarn_appid = parser.value(zarn);
    arguments.server_mode = parser.value(server);
    // Lets ChooseServerMode tell an explicit -s from the default marker.
    arguments.server_mode_given = parser.isSet(server);
    arguments.force_gpg_install = parser.isSet(install);
    arguments.force_skip_gpgtest = parser.isSet(skip);
    arguments.force_gpg_bypass = parser.isSet(bypass);
    return true;
}

} // namespace

std::optional<D7XGpgGuarder::LaunchArguments> D7XGpgGuarder::ParseArguments()
{
    return ParseArguments(QCoreApplication::arguments());
}

std::optional<D7XGpgGuarder::LaunchArguments> D7XGpgGuarder::ParseArguments(const QStringList& all)
{
    // Records with no link key are read from options instead. In link form, ids that are absent
    // stay empty instead of being rejected here.
    LaunchArguments arguments;
    if (!ReadLinks(all, arguments)) {
        arguments = LaunchArguments();
        if (!ReadOptions(all, arguments))
            return std::nullopt;
    }
    // Flags are echoed as "1" or "0", the values the link form accepts.
    auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    const std::pair<const char*, QString> fields[] = {
        {"gpg_appid", arguments.gpg_appid},
        {"zarn_appid", arguments.zarn_appid},
        {"server_mode", arguments.server_mode},
        {"force_gpg_install", flag(arguments.force_gpg_install)},
        {"force_skip_gpgtest", flag(arguments.force_skip_gpgtest)},
        {"force_gpg_bypass", flag(arguments.force_gpg_bypass)},
    };
    for (const auto& [name, value] : fields)
        ConsoleOut() << " > --" << name << " \"" << value << "\"" << Qt::endl;
    return arguments;
}

} // namespace D7XL
