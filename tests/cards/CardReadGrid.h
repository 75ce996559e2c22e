#pragma once

// The card reading dialog's grid without widgets, for the card check and
// load tests: cells, totals, buttons and photo as plain state, the password
// prompt and the supervisor dialog answered from queues, and the bill's
// discounted total set by the test.
#include "cards/CardReadView.h"

#include <QByteArray>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <array>

class CardReadGrid : public cards::CardReadView {
public:
    inline static const QString Caption = QStringLiteral("贵宾卡读卡___本单合计金额：100.0");

    std::array<std::array<QString, 9>, 11> cells{};
    std::array<QString, 5> totals{};
    std::array<bool, 11> rowButtons{};     // details and top-up buttons
    std::array<bool, 11> itemButtons{};    // "赠送"
    int entryRow = 1;                      // row the entry buttons stand on; 11 = hidden
    std::array<QByteArray, 11> photos{};
    int photoRow = 0;                      // row beside which the photo shows; 0 = hidden
    bool customBrokeShown = false;

    // Answers of the password prompt; an unexpected prompt is answered "".
    QQueue<QString> passwords;
    QStringList prompts;
    // Answers of the supervisor dialog ("" = cancelled).
    QQueue<QString> supervisors;
    int affirmCalls = 0;
    // The bill total after the card discount, and how often it was asked for.
    Money billTotal;
    int discountCalls = 0;

    QString caption() const override { return Caption; }
    QString cell(int row, int column) const override { return cells.at(row).at(column); }
    void setCell(int row, int column, const QString& text) override { cells.at(row).at(column) = text; }
    QString total(int index) const override { return totals.at(index); }
    void setTotal(int index, const QString& text) override { totals.at(index) = text; }
    void enableRowButtons(int row, bool itemsLeft) override
    {
        rowButtons.at(row) = true;
        if (itemsLeft) itemButtons.at(row) = true;
    }
    void moveEntryButtons(int nextRow) override { entryRow = nextRow; }
    void showPhoto(int row, const QByteArray& picture) override
    {
        photos.at(row) = picture;
        photoRow = picture.isEmpty() ? 0 : row;
    }
    void showCustomBroke() override { customBrokeShown = true; }
    QString askPassword(const QString& prompt) override
    {
        prompts << prompt;
        return passwords.isEmpty() ? QString() : passwords.dequeue();
    }
    QString affirm() override
    {
        ++affirmCalls;
        return supervisors.isEmpty() ? QString() : supervisors.dequeue();
    }
    Money discountedBillTotal() override
    {
        ++discountCalls;
        return billTotal;
    }
};
