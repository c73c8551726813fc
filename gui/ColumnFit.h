#pragma once

#include <QList>

class QAbstractItemView;
class QHeaderView;

// Keeps every column of a view in sight at the view's width: each column as wide as its content
// and its title, and what is left over to `widening`. Where they do not all fit, the widest of the
// `narrowable` columns give way first, down to one width for all that gave way (their texts cut
// short, whole in their hints), never below their titles. Follows the view's size and its rows.
void FitColumns(QAbstractItemView* view, QHeaderView* header, const QList<int>& narrowable, int widening);
