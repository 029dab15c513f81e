#include "utils/constants/countries.h"

namespace zarvi {

const QList<Country>& countryList()
{
    static const QList<Country> list = [] {
        const struct {
            const char* code;
            const char* vi;
            const char* en;
            const char* key; // of the countries group of the text tree
        } entries[] = {
            {"VN", "Việt Nam", "Vietnam", "vietnam"},
            {"KR", "Hàn Quốc", "South Korea", "southKorea"},
            {"JP", "Nhật Bản", "Japan", "japan"},
            {"CN", "Trung Quốc", "China", "china"},
            {"TW", "Đài Loan", "Taiwan", "taiwan"},
            {"HK", "Hồng Kông", "Hong Kong", "hongKong"},
            {"TH", "Thái Lan", "Thailand", "thailand"},
            {"SG", "Singapore", "Singapore", "singapore"},
            {"MY", "Malaysia", "Malaysia", "malaysia"},
            {"ID", "Indonesia", "Indonesia", "indonesia"},
            {"PH", "Philippines", "Philippines", "philippines"},
            {"MM", "Myanmar", "Myanmar", "myanmar"},
            {"KH", "Campuchia", "Cambodia", "cambodia"},
            {"LA", "Lào", "Laos", "laos"},
            {"US", "Hoa Kỳ (Mỹ)", "United States", "usa"},
            {"CA", "Canada", "Canada", "canada"},
            {"AU", "Úc", "Australia", "australia"},
            {"GB", "Anh", "United Kingdom", "uk"},
            {"FR", "Pháp", "France", "france"},
            {"DE", "Đức", "Germany", "germany"},
            {"CZ", "Cộng hòa Séc", "Czech Republic", "czechRepublic"},
            {"PL", "Ba Lan", "Poland", "poland"},
            {"IT", "Ý", "Italy", "italy"},
            {"ES", "Tây Ban Nha", "Spain", "spain"},
            {"BR", "Brazil", "Brazil", "brazil"},
            {"MX", "Mexico", "Mexico", "mexico"},
            {"RU", "Nga", "Russia", "russia"},
            {"NL", "Hà Lan", "Netherlands", "netherlands"},
            {"SE", "Thụy Điển", "Sweden", "sweden"},
            {"NO", "Na Uy", "Norway", "norway"},
            {"DK", "Đan Mạch", "Denmark", "denmark"},
            {"CH", "Thụy Sĩ", "Switzerland", "switzerland"},
            {"AT", "Áo", "Austria", "austria"},
            {"BE", "Bỉ", "Belgium", "belgium"},
            {"PT", "Bồ Đào Nha", "Portugal", "portugal"},
            {"GR", "Hy Lạp", "Greece", "greece"},
            {"TR", "Thổ Nhĩ Kỳ", "Turkey", "turkey"},
            {"IN", "Ấn Độ", "India", "india"},
            {"PK", "Pakistan", "Pakistan", "pakistan"},
            {"BD", "Bangladesh", "Bangladesh", "bangladesh"},
            {"LK", "Sri Lanka", "Sri Lanka", "sriLanka"},
            {"NP", "Nepal", "Nepal", "nepal"},
            {"AE", "UAE", "United Arab Emirates", "uae"},
            {"SA", "Ả Rập Saudi", "Saudi Arabia", "saudiArabia"},
            {"IL", "Israel", "Israel", "israel"},
            {"EG", "Ai Cập", "Egypt", "egypt"},
            {"ZA", "Nam Phi", "South Africa", "southAfrica"},
            {"NG", "Nigeria", "Nigeria", "nigeria"},
            {"KE", "Kenya", "Kenya", "kenya"},
            {"AR", "Argentina", "Argentina", "argentina"},
            {"CL", "Chile", "Chile", "chile"},
            {"CO", "Colombia", "Colombia", "colombia"},
            {"PE", "Peru", "Peru", "peru"},
            {"VE", "Venezuela", "Venezuela", "venezuela"},
            {"NZ", "New Zealand", "New Zealand", "newZealand"},
        };
        QList<Country> built;
        for (const auto& entry : entries)
            built.append({QString::fromUtf8(entry.vi), QString::fromUtf8(entry.en), QString::fromLatin1(entry.code),
                          QString::fromLatin1(entry.key)});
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
