#include "utils/constants/countries.h"

namespace zarvi {

const QList<Country>& countryList()
{
    static const QList<Country> list = [] {
        const struct {
            const char* code;
            const char* vi;
            const char* en;
        } entries[] = {
            {"VN", "Việt Nam", "Vietnam"},
            {"KR", "Hàn Quốc", "South Korea"},
            {"JP", "Nhật Bản", "Japan"},
            {"CN", "Trung Quốc", "China"},
            {"TW", "Đài Loan", "Taiwan"},
            {"HK", "Hồng Kông", "Hong Kong"},
            {"TH", "Thái Lan", "Thailand"},
            {"SG", "Singapore", "Singapore"},
            {"MY", "Malaysia", "Malaysia"},
            {"ID", "Indonesia", "Indonesia"},
            {"PH", "Philippines", "Philippines"},
            {"MM", "Myanmar", "Myanmar"},
            {"KH", "Campuchia", "Cambodia"},
            {"LA", "Lào", "Laos"},
            {"US", "Hoa Kỳ (Mỹ)", "United States"},
            {"CA", "Canada", "Canada"},
            {"AU", "Úc", "Australia"},
            {"GB", "Anh", "United Kingdom"},
            {"FR", "Pháp", "France"},
            {"DE", "Đức", "Germany"},
            {"CZ", "Cộng hòa Séc", "Czech Republic"},
            {"PL", "Ba Lan", "Poland"},
            {"IT", "Ý", "Italy"},
            {"ES", "Tây Ban Nha", "Spain"},
            {"BR", "Brazil", "Brazil"},
            {"MX", "Mexico", "Mexico"},
            {"RU", "Nga", "Russia"},
            {"NL", "Hà Lan", "Netherlands"},
            {"SE", "Thụy Điển", "Sweden"},
            {"NO", "Na Uy", "Norway"},
            {"DK", "Đan Mạch", "Denmark"},
            {"CH", "Thụy Sĩ", "Switzerland"},
            {"AT", "Áo", "Austria"},
            {"BE", "Bỉ", "Belgium"},
            {"PT", "Bồ Đào Nha", "Portugal"},
            {"GR", "Hy Lạp", "Greece"},
            {"TR", "Thổ Nhĩ Kỳ", "Turkey"},
            {"IN", "Ấn Độ", "India"},
            {"PK", "Pakistan", "Pakistan"},
            {"BD", "Bangladesh", "Bangladesh"},
            {"LK", "Sri Lanka", "Sri Lanka"},
            {"NP", "Nepal", "Nepal"},
            {"AE", "UAE", "United Arab Emirates"},
            {"SA", "Ả Rập Saudi", "Saudi Arabia"},
            {"IL", "Israel", "Israel"},
            {"EG", "Ai Cập", "Egypt"},
            {"ZA", "Nam Phi", "South Africa"},
            {"NG", "Nigeria", "Nigeria"},
            {"KE", "Kenya", "Kenya"},
            {"AR", "Argentina", "Argentina"},
            {"CL", "Chile", "Chile"},
            {"CO", "Colombia", "Colombia"},
            {"PE", "Peru", "Peru"},
            {"VE", "Venezuela", "Venezuela"},
            {"NZ", "New Zealand", "New Zealand"},
        };
        QList<Country> built;
        for (const auto& entry : entries)
            built.append({QString::fromUtf8(entry.vi), QString::fromUtf8(entry.en), QString::fromLatin1(entry.code)});
        return built;
    }();
    return list;
}

const QSet<QString>& supportedCountryCodes()
{
    static const QSet<QString> codes = [] {
        QSet<QString> built;
        for (const Country& country : countryList())
            built.insert(country.code);
        return built;
    }();
    return codes;
}

} // namespace zarvi
