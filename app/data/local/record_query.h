#pragma once
// Conditions and queries over the stored records. The records' own headers
// offer the closed set of named conditions (stored_records.h); this file
// holds the generic parts: the condition tree, "and"/"or", any-of, one sort,
// and the SQL a query becomes. Values are always bound, never spliced: the
// only text put into SQL is the names of tables and columns that the record
// declarations themselves give.
#include "data/local/record_schema.h"

#include <QVariant>

namespace zarvi::db {

struct Condition {
    enum class Kind {
        True, // no condition
        False, // matches nothing (any-of over an empty list)
        Equal, // column = value; an absent (NULL) value equals nothing
        Id, // id = value, through the primary key
        IdIn, // id is one of the ids of `value` (a JSON array text), through the primary key
        Link, // at least one target of the link satisfies `children[0]`
        Element, // at least one element of the embedded list satisfies `children[0]`
        ElementEqual, // inside an element condition: field = value
        And,
        Or,
    };
    Kind kind = Kind::True;
    QByteArray name; // column, link, list or element field
    QVariant value;
    QList<Condition> children;
    QByteArray targetTable; // Link: the table of the nested condition's records
};

// A condition on records of type E. The type keeps nested conditions on the
// right record type at compile time.
template <class E>
struct Where {
    Condition c;
};

template <class E>
Where<E> operator&&(Where<E> a, Where<E> b)
{
    return Where<E>{Condition{Condition::Kind::And, {}, {}, {a.c, b.c}, {}}};
}

template <class E>
Where<E> operator||(Where<E> a, Where<E> b)
{
    return Where<E>{Condition{Condition::Kind::Or, {}, {}, {a.c, b.c}, {}}};
}

// Any-of: `rule` turns each value into a condition; the conditions are joined
// by "or". An empty list matches no record.
template <class E, class Values, class Rule>
Where<E> anyOf(const Values& values, Rule rule)
{
    Condition group{Condition::Kind::Or, {}, {}, {}, {}};
    for (const auto& value : values)
        group.children.append(Where<E>(rule(value)).c);
    if (group.children.isEmpty())
        group.kind = Condition::Kind::False;
    return Where<E>{group};
}

template <class E>
Where<E> equalTo(const char* column, const QVariant& value)
{
    return Where<E>{Condition{Condition::Kind::Equal, column, value, {}, {}}};
}

template <class E>
Where<E> idEqualTo(qint64 id)
{
    return Where<E>{Condition{Condition::Kind::Id, "id", QVariant::fromValue(id), {}, {}}};
}

// The records whose id is one of `ids`; one statement whatever their number.
template <class E>
Where<E> idIn(const QList<qint64>& ids)
{
    QByteArray json = "[";
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i)
            json += ',';
        json += QByteArray::number(ids[i]);
    }
    json += ']';
    return Where<E>{Condition{Condition::Kind::IdIn, "id", QString::fromLatin1(json), {}, {}}};
}

template <class E, class T>
Where<E> through(const char* link, const Where<T>& nested)
{
    return Where<E>{Condition{Condition::Kind::Link, link, {}, {nested.c}, schemaOf<T>().table}};
}

// A query: a filter, optionally one sort. Without a sort, results come in
// ascending id order (the order of storing).
template <class E>
struct Query {
    Where<E> filter;
    QByteArray sortColumn;
    bool sortDescending = false;

    Query() = default;
    Query(Where<E> w) : filter(std::move(w)) {}

    Query& where(Where<E> w)
    {
        filter = filter.c.kind == Condition::Kind::True ? std::move(w) : (filter && std::move(w));
        return *this;
    }
    Query& sortBy(const char* column, bool descending)
    {
        sortColumn = column;
        sortDescending = descending;
        return *this;
    }
};

// A WHERE clause with its bound values.
struct SqlWhere {
    QByteArray sql;
    QVariantList values;
};

// Builds the WHERE text of `condition` over the table aliased `alias` of the
// schema `info`. Throws DatabaseError on a link or column the schema does not
// declare.
SqlWhere buildWhere(const Condition& condition, const SchemaInfo& info, const QByteArray& alias);

} // namespace zarvi::db
