/*
 * Turns a constraint text into at most one lower and one upper bound and tests versions against
 * them. parse feeds its parts to addLower and addUpper, which keep the tighter bound, so the parts
 * are joined by "and". settle runs once the bounds are complete and marks a range that no version
 * can meet. allows reads this state and changes nothing.
 */
#include "utils/version/version_constraint.h"

namespace zarvi {

namespace {

qsizetype skipSpaces(QStringView text, qsizetype i)
{
    while (i < text.size() && text[i].isSpace())
        ++i;
    return i;
}

} // namespace

void VersionConstraint::addLower(const Bound& bound)
{
    if (!m_lower) {
        m_lower = bound;
        return;
    }
    const int c = compareSemanticVersions(bound.version, m_lower->version);
    if (c > 0 || (c == 0 && !bound.inclusive))
        m_lower = bound; // the highest lower bound; of two equal ones the exclusive
}

// Mirror of addLower: "<2.0.0 <=1.5.0" keeps the lower limit, 1.5.0 inclusive. Of two equal limits
// the exclusive one wins, since both parts must hold.
void VersionConstraint::addUpper(const Bound& bound)
{
    if (!m_upper) {
        m_upper = bound;
        return;
    }
    const int c = compareSemanticVersions(bound.version, m_upper->version);
    if (c < 0 || (c == 0 && !bound.inclusive))
        m_upper = bound;
}

// Contradictory bounds are no parse error: ">2.0.0 <1.0.0" gives a constraint that allows nothing,
// and so does ">=1.0.0 <1.0.0". Equal bounds that are both inclusive remain valid and stand for
// exactly one version.
void VersionConstraint::settle()
{
    if (!m_lower || !m_upper)
        return;
    const int c = compareSemanticVersions(m_lower->version, m_upper->version);
    if (c > 0 || (c == 0 && !(m_lower->inclusive && m_upper->inclusive)))
        m_empty = true;
}

std::optional<VersionConstraint> VersionConstraint::parse(QStringView input)
{
    const QStringView text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    VersionConstraint constraint;
    // With neither bound set, allows() lets every version through.
    if (text == QLatin1String("any"))
        return constraint;

    if (text.front() == QLatin1Char('^')) {
        // The strict parse makes the caret form stand alone: "^1.2.3 <1.5.0" and "^ 1.2.3" are
        // both rejected.
        std::optional<SemanticVersion> version = SemanticVersion::parseStrict(text.mid(1));
        if (!version)
            return std::nullopt;
        constraint.m_lower = Bound{*version, true};
        // The limit is the lowest pre-release of the next breaking version, so "^1.2.3" means from
        // 1.2.3 to below 2.0.0-0. An upper bound of plain 2.0.0 would place 2.0.0-alpha under it
        // in the version order.
        constraint.m_upper = Bound{version->nextBreaking().firstPreRelease(), false};
        constraint.settle();
        return constraint;
    }

    qsizetype i = 0;
    while (i < text.size()) {
        enum class Op { Exact, Less, LessEqual, Greater, GreaterEqual } op = Op::Exact;
        const QStringView rest = text.mid(i);
        // The two-character operators are tested first; otherwise "<=" would be taken for "<" and
        // the leftover "=" would fail as a version.
        if (rest.startsWith(QLatin1String("<="))) {
            op = Op::LessEqual;
            i += 2;
        } else if (rest.startsWith(QLatin1String(">="))) {
            op = Op::GreaterEqual;
            i += 2;
        } else if (rest.startsWith(QLatin1Char('<'))) {
            op = Op::Less;
            i += 1;
        } else if (rest.startsWith(QLatin1Char('>'))) {
            op = Op::Greater;
            i += 1;
        }
        if (op != Op::Exact)
            i = skipSpaces(text, i);
        qsizetype consumed = 0;
        // The prefix parse ends where the next operator begins, which lets ">=1.2.0<2.0.0" work
        // without a space.
        std::optional<SemanticVersion> version = SemanticVersion::parsePrefix(text.mid(i), &consumed);
        if (!version)
            return std::nullopt;
        i += consumed;
        switch (op) {
        case Op::Exact:
            // A bare version is the range from itself to itself, so "1.2.0 1.3.0" leaves a lower
            // bound of 1.3.0 above an upper bound of 1.2.0, which settle marks as empty.
            constraint.addLower({*version, true});
            constraint.addUpper({*version, true});
            break;
        case Op::Less:
            constraint.addUpper({*version, false});
            break;
        case Op::LessEqual:
            constraint.addUpper({*version, true});
            break;
        case Op::Greater:
            constraint.addLower({*version, false});
            break;
        case Op::GreaterEqual:
            constraint.addLower({*version, true});
            break;
        }
        const qsizetype next = skipSpaces(text, i);
        // Parts follow each other directly or after spaces; anything else
        // (a comma, "||", letters) is not part of the grammar.
        if (next < text.size() && next == i && text[next] != QLatin1Char('<') && text[next] != QLatin1Char('>'))
            return std::nullopt;
        i = next;
    }
    constraint.settle();
    return constraint;
}

bool VersionConstraint::allows(const SemanticVersion& version) const
{
    if (m_empty)
        return false;
    if (m_lower) {
        const int c = compareSemanticVersions(version, m_lower->version);
        if (c < 0 || (c == 0 && !m_lower->inclusive))
            return false;
    }
    if (m_upper) {
        const int c = compareSemanticVersions(version, m_upper->version);
        if (c > 0 || (c == 0 && !m_upper->inclusive))
            return false;
        // "<2.0.0" means below the 2.0.0 line: its pre-releases are out too,
        // unless the range itself starts at one of them.
        const SemanticVersion& upper = m_upper->version;
        // By order alone 2.0.0-beta is below 2.0.0 and has passed the bound check above. Here
        // "<2.0.0" turns it away, while ">=2.0.0-alpha <2.0.0" lets it in. "<=2.0.0" and an upper
        // bound that is itself a pre-release keep the plain order.
        if (!m_upper->inclusive && !upper.isPreRelease() && !upper.hasBuild() && version.isPreRelease() &&
            version.sameRelease(upper)) {
            const bool lowerIsSamePreRelease =
                m_lower && m_lower->version.isPreRelease() && m_lower->version.sameRelease(upper);
            if (!lowerIsSamePreRelease)
                return false;
        }
    }
    return true;
}

} // namespace zarvi
