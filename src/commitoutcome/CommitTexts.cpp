/*
 * Builds the Chinese wording for a money operation whose commit went unanswered: messages for the
 * cashier, instructions and questions for the supervisor, and rows for the error log. The
 * functions keep nothing between calls, and most of them turn a KeptCommit into a string.
 * describe() says which operation is meant, KeptRecordText which record to look for. A few
 * predicates over the reason, the key and the mark choose both the supervisor's instruction and
 * the meaning of Yes and No, so a change to one of them alters both.
 */
#include "commitoutcome/CommitTexts.h"

#include "commitoutcome/CommitKeys.h"
#include "commitoutcome/CommitLookUp.h"
#include "commitoutcome/KeptCommits.h"

#include <QDir>

// ---- as the operation is made -------------------------------------------------

QString CommitUnknownText(const QString& operation)
{
    // One argument fills both %1 places, as arg() replaces every occurrence of the lowest-numbered
    // marker.
    return QStringLiteral("与数据库服务器的连接在提交时断开，暂时无法确认本次%1是否已经完成。\n"
                          "连接恢复后，本机会自动查明并告知结果；告知之前不要重复收款，也不要重做本次%1！")
        .arg(operation);
}

QString CommitWaitText(const QString& earlier)
{
    // A press that looks up an earlier operation names that one: this one
    // has not been made.
    return earlier.isEmpty()
             ? QStringLiteral("与数据库服务器的连接在提交时断开，正在等待连接恢复，以确认本次操作是否已经完成……")
             : QStringLiteral("正在查明上次无法确认的操作是否已经完成（需要时等待与数据库服务器的连接恢复）：\n%1").arg(earlier);
}

// ---- what a person looks up -----------------------------------------------------

QString CannotTellText(CannotTellWhy why)
{
    // Without a default label, a compiler that checks enum switches can point out a reason that
    // has no wording. The sentences end without a full stop because callers set them in brackets,
    // and reasonOf may go on after a semicolon.
    switch (why) {
    case CannotTellWhy::None: return {};
    case CannotTellWhy::NotNamed:
        return QStringLiteral("本机无法辨认提交时的数据库会话（连接经过连接池，登录时未能读到会话标识，或登录到的是备用服务器）");
    case CannotTellWhy::Unseen:
        return QStringLiteral("提交时的会话进程号现由其他登录使用，本机看不到原会话是否已经结束");
    case CannotTellWhy::Standby: return QStringLiteral("现在应答的是备用数据库服务器，不是提交时的服务器");
    case CannotTellWhy::OtherServer: return QStringLiteral("现在应答的不是提交时的数据库服务器");
    case CannotTellWhy::Failed: return QStringLiteral("数据库服务器拒绝了本机的查询");
    case CannotTellWhy::ServerNotNamed:
        return QStringLiteral("本机没有记下提交时的数据库服务器（由旧版本记下），无法确认现在应答的是不是它");
    case CannotTellWhy::ServerSwitched:
        return QStringLiteral("提交之后数据库服务器已经切换（例如由备用服务器接替），这次提交可能随原服务器丢失，"
                              "同一编号的记录也可能属于之后的其他操作");
    case CannotTellWhy::KeyExpired:
        return QStringLiteral("这次操作已超过%1天，数据库中用来查明它的记录已按期清除").arg(commitkeys::kKeepDays);
    case CannotTellWhy::KeyMissing:
        return QStringLiteral("数据库中查不到这次操作写下的查明记录（可能被人删除，表 Commit_Keys 被删除后又重建，"
                              "或数据库由较早的备份恢复），而同一编号的操作记录还在，它可能就是这次操作，也可能属于其他操作");
    case CannotTellWhy::RecordRewritable:
        return QStringLiteral("数据库中查不到这次操作本身的记录，但这条记录之后可能被其他操作改写或删除"
                              "（例如同一对象的下一次操作、结帐或撤单），查不到不能说明没有完成");
    }
    // Reached only by a value with no case above, which then reads like None.
    return {};
}

QString MarkText(const CommitMark& mark)
{
    // For a person to read, never sent: each "?" shows its bound value.
    QString condition;
    // Values are matched to placeholders by position: "Id = ? AND Tag = ?" with the params 41 and
    // "A7" becomes "Id = 41 AND Tag = 'A7'".
    int next = 0;
    for (const QChar c : mark.condition) {
        // Once the params run out, a further "?" is copied as it stands, which also keeps at()
        // within its range. Params left over are not shown.
        if (c != u'?' || next >= mark.params.size()) {
            condition += c;
            continue;
        }
        const QVariant& v = mark.params.at(next++);
        // Null is tested first, as it converts to an empty string and would read as a blank or as
        // ''. Text gets quotes so that '12' and 12 can be told apart.
        condition += v.isNull() ? QStringLiteral("NULL")
                   : v.typeId() == QMetaType::QString ? u'\'' + v.toString() + u'\''
                                                       : v.toString();
    }
    // Both strings go in by one arg() call: with chained calls, a "%2" inside the first one would
    // be taken for a marker.
    return QStringLiteral("表 %1 中 %2 的记录").arg(mark.table, condition);
}

namespace commitkeys {

QString keyText(const QString& key)
{
    // The callers below ask keyTells first, so an empty key does not get into this text.
    return QStringLiteral("表 Commit_Keys 中 CommitKey = '%1' 的记录").arg(key);
}

} // namespace commitkeys

// ---- the kept commits ------------------------------------------------------------

QString CommitParticulars::describe() const
{
    // An absent part takes its comma with it: the subject text A12 with no amount or detail and
    // the note X gives "A12，X". The amount is tested for being there, not for its size, so a zero
    // is still told.
    QString s = subjectText.isEmpty() ? subject : subjectText;
    if (amount) s += QStringLiteral("，金额 ") + amount->toFixed(2);
    if (!detail.isEmpty()) s += QStringLiteral("，") + detail;
    if (!note.isEmpty()) s += QStringLiteral("，") + note;
    return s;
}

QString KeptCommit::describe() const
{
    // Time and till are written even when empty; only the cashier's part can drop out.
    QString made = madeAt + QStringLiteral("，收银台 ") + till;
    if (!cashier.isEmpty()) made += QStringLiteral("，收银员 ") + cashier;
    return particulars.operation + QStringLiteral("：") + particulars.describe() + QStringLiteral("（") + made
         + QStringLiteral("）");
}

QString KeptStillUnknownText(const KeptCommit& kept)
{
    return QStringLiteral("上次的%1仍然无法确认是否已经完成：\n%2\n请等与数据库服务器的连接恢复后再试；"
                          "确认之前不要重复收款，也不要重做！")
        .arg(kept.particulars.operation, kept.describe());
}

namespace {
QString connectionBackText(const KeptCommit& kept)
{
    // Empty where connectionBackSince says no; the two texts below then start straight with the
    // outcome.
    return KeptCommits::connectionBackSince(kept) ? QStringLiteral("与数据库服务器的连接已经恢复。") : QString();
}
} // namespace

QString KeptFoundInText(const KeptCommit& kept)
{
    return connectionBackText(kept)
         + QStringLiteral("上次无法确认的%1已经完成：\n%2\n不要重复收款，也不要重做。")
               .arg(kept.particulars.operation, kept.describe());
}

QString KeptNotInText(const KeptCommit& kept)
{
    // This text invites the cashier to do the operation again, so it is for a commit known not to
    // have gone in. One that is merely not found yet needs KeptStillUnknownText, which forbids a
    // repeat.
    return connectionBackText(kept)
         + QStringLiteral("上次无法确认的%1没有完成，没有记入任何记录：\n%2\n如有需要，请重新办理。")
               .arg(kept.particulars.operation, kept.describe());
}

QString KeptCheckedText(const KeptCommit& kept, bool in, const QString& supervisor)
{
    // Naming the supervisor sets this apart from an outcome the station proved itself. The advice
    // must stay opposite in the two branches: done forbids a repeat, not done allows one.
    return in ? QStringLiteral("经主管 %1 核实，上次无法确认的%2已经完成：\n%3\n不要重复收款，也不要重做。")
                    .arg(supervisor, kept.particulars.operation, kept.describe())
              : QStringLiteral("经主管 %1 核实，上次无法确认的%2没有完成：\n%3\n如有需要，请重新办理。")
                    .arg(supervisor, kept.particulars.operation, kept.describe());
}

namespace {
// After a fail-over a row under the mark's identity may be a later
// operation's (the promoted server hands its identities out again), and so
// may one of long ago: the row alone tells nothing, what it holds must be
// this operation's.
bool rowMayBeAnothers(const KeptCommit& kept)
{
    // For these reasons finding the row is not enough: the supervisor is asked to compare its
    // subject, amount and time with the operation. KeyMissing belongs here because the key's
    // record is gone while a row under the same number remains, which may or may not be this
    // operation's.
    return kept.cannotTell == CannotTellWhy::ServerSwitched || kept.cannotTell == CannotTellWhy::KeyExpired
        || kept.cannotTell == CannotTellWhy::KeyMissing;
}

// The key's record tells, where it wrote one that is still kept, in a table
// that is there: only this operation makes it.
bool keyTells(const KeptCommit& kept)
{
    // ServerSwitched is not excluded, though rowMayBeAnothers lists it: a promoted server may hand
    // out an identity again, but not a random key.
    return !kept.commit.key.isEmpty() && !kept.keysGone && kept.cannotTell != CannotTellWhy::KeyExpired
        && kept.cannotTell != CannotTellWhy::KeyMissing;
}

// Its own record is what a person looks up, and later work may have
// written it again or deleted it: found, it tells; not found, the subject's
// books must.
bool recordMayBeGone(const KeptCommit& kept)
{
    // False wherever the key tells, whatever the mark says: a row rewritten later does not matter
    // when the key's record decides.
    return !keyTells(kept) && kept.commit.mark.rewritable();
}

// Why the station cannot tell it, and that its table of keys was not there
// where it was not: then neither the key's presence nor its absence says
// anything, and a person must not look for it.
QString reasonOf(const KeptCommit& kept)
{
    // Expects a reason other than None, as the semicolon below joins on to it. KeptUnknownLogText
    // tests for that before it calls.
    const QString why = CannotTellText(kept.cannotTell);
    if (!kept.keysGone) return why;
    return why
         + QStringLiteral("；数据库中已经没有表 Commit_Keys（被删除或改名，或还没有重建），"
                          "这次操作写下的查明记录不能用来判断是否完成，本机改按操作本身的记录查明");
}

QString subjectOf(const KeptCommit& kept)
{
    return kept.particulars.subjectText.isEmpty() ? kept.particulars.subject : kept.particulars.subjectText;
}
} // namespace

QString KeptCannotTellText(const KeptCommit& kept)
{
    // Where the record may be gone, its absence sends the supervisor on to
    // the subject's books, never to "not done".
    const QString orTheBooks =
        QStringLiteral("这条记录之后可能被其他操作改写或删除，%1不能说明没有完成：请再核对%2的账目中是否有上面这次%3"
                       "（金额和时间），有即已经完成，没有即没有完成。")
            .arg(rowMayBeAnothers(kept) ? QStringLiteral("没有这条记录或记的是其他操作，都")
                                        : QStringLiteral("没有这条记录"),
                 subjectOf(kept), kept.particulars.operation);
    // The order of the tests matters. A key that tells comes first, since it settles the question
    // even after a fail-over. Take ServerSwitched: with such a key, its presence or absence
    // decides; without one and with a rewritable mark, the row is compared and then the books are
    // checked; without one and with a mark that is not rewritable, a missing or foreign row means
    // not done. The brackets round the inner choice let orTheBooks follow both of its wordings,
    // because + binds tighter than ?:.
    const QString check =
        keyTells(kept)
            ? QStringLiteral("请主管在数据库中查找%1：有这条记录即已经完成，没有即没有完成"
                             "（这次%2本身的记录是%3，其中的%4、金额和时间可作参考）。")
                  .arg(commitkeys::keyText(kept.commit.key), kept.particulars.operation, MarkText(kept.commit.mark),
                       subjectOf(kept))
        : recordMayBeGone(kept)
            ? (rowMayBeAnothers(kept)
                   ? QStringLiteral("请主管在数据库中查找%1，并核对其中的%2、金额和时间是否就是上面这次%3：是即已经完成。")
                         .arg(MarkText(kept.commit.mark), subjectOf(kept), kept.particulars.operation)
                   : QStringLiteral("请主管在数据库中查找%1：有这条记录即已经完成。").arg(MarkText(kept.commit.mark)))
                  + orTheBooks
        : rowMayBeAnothers(kept)
            ? QStringLiteral("请主管在数据库中查找%1，并核对其中的%2、金额和时间是否就是上面这次%3："
                             "是即已经完成；没有这条记录，或记的是其他操作，即没有完成。")
                  .arg(MarkText(kept.commit.mark), subjectOf(kept), kept.particulars.operation)
            : QStringLiteral("请主管在数据库中查找%1：有这条记录即已经完成，没有即没有完成。").arg(MarkText(kept.commit.mark));
    return QStringLiteral("本机无法自动查明上次的%1是否已经完成（%2）：\n%3\n%4"
                          "核对之前不要重复收款，也不要重做；核对后再办理时，由主管确认核对的结果。")
        .arg(kept.particulars.operation, reasonOf(kept), kept.describe(), check);
}

QString KeptSupervisorQuestion(const KeptCommit& kept)
{
    // Yes here says only that the check has been made. What it found is asked by
    // KeptCheckedQuestion, which needs the supervisor's name.
    return KeptCannotTellText(kept) + QStringLiteral("\n\n主管已经核对过了吗？由主管确认核对的结果请按“是”。");
}

QString KeptCheckedQuestion(const KeptCommit& kept, const QString& supervisor)
{
    // The same predicates as in KeptCannotTellText pick the answers, so the two must be changed
    // together. Where the record may be gone, No also requires that the subject's books lack the
    // operation; otherwise a row deleted by later work would pass for "not done".
    const QString answers =
        recordMayBeGone(kept)
            ? (rowMayBeAnothers(kept)
                   ? QStringLiteral("“是”：已经完成（有这条记录，记的就是这次；或账目中有这次）；"
                                    "“否”：没有完成（没有这条记录或记的是其他操作，账目中也没有这次）；“取消”：不确认。")
                   : QStringLiteral("“是”：已经完成（有这条记录，或账目中有这次）；"
                                    "“否”：没有完成（没有这条记录，账目中也没有这次）；“取消”：不确认。"))
        : rowMayBeAnothers(kept)
            ? QStringLiteral("“是”：已经完成（有这条记录，记的就是这次）；“否”：没有完成（没有这条记录，或记的是其他操作）；“取消”：不确认。")
            : QStringLiteral("“是”：已经完成（有这条记录）；“否”：没有完成（没有这条记录）；“取消”：不确认。");
    return QStringLiteral("主管 %1 核对的结果：这次%2已经完成吗？\n%3\n%4\n%5")
        .arg(supervisor, kept.particulars.operation, kept.describe(), KeptRecordText(kept), answers);
}

QString KeptRecordText(const KeptCommit& kept)
{
    // An empty mark decides first, even where there is a key: no record is named, and toNoteByHand
    // then leaves out its look-up part.
    if (kept.commit.mark.isEmpty()) return {};
    if (!keyTells(kept)) return MarkText(kept.commit.mark);
    return commitkeys::keyText(kept.commit.key) + QStringLiteral("（本身的记录：") + MarkText(kept.commit.mark)
         + QStringLiteral("）");
}

QString KeptAgainQuestion(const KeptCommit& kept)
{
    // Yes means a second, separate operation made on purpose. KeptSpentText tells of a finished
    // operation where no such choice is given.
    return QStringLiteral("刚才的%1已经完成：\n%2\n本次%1与它完全相同，确定要再办理一次吗？")
        .arg(kept.particulars.operation, kept.describe());
}

QString KeptSpentText(const KeptCommit& kept)
{
    return QStringLiteral("刚才的%1已经完成：\n%2\n不能再办理一次。").arg(kept.particulars.operation, kept.describe());
}

namespace {
// What the cashier notes by hand to check it later: the operation, and the
// record to look up for it.
QString toNoteByHand(const KeptCommit& kept)
{
    // The record goes into the note because, with the stored entry lost, the paper is what leads
    // back to it.
    const QString record = KeptRecordText(kept);
    return record.isEmpty() ? kept.describe()
                            : kept.describe() + QStringLiteral("；查找") + record;
}
} // namespace

QString KeptNotStoredText(const KeptCommit& kept, const QString& reason)
{
    // Starts with a blank line, as it is added to the end of another message. Here nothing reached
    // the disk, so the operation can be traced only while the program stays open;
    // KeptNotFlushedText is for an entry that was written but may not survive a power cut.
    return QStringLiteral("\n\n注意：本机未能把这次%1记在磁盘上（%2）。收银程序在查明结果之前关闭，将无法再自动查明。"
                          "请手工记下：%3，连接恢复后核对。")
        .arg(kept.particulars.operation, reason, toNoteByHand(kept));
}

QString KeptNotFlushedText(const KeptCommit& kept, const QString& reason)
{
    return QStringLiteral("\n\n注意：这次%1已经记在本机磁盘上，但磁盘没有确认保存好（%2），突然断电时可能丢失。"
                          "请手工记下：%3，连接恢复后核对。")
        .arg(kept.particulars.operation, reason, toNoteByHand(kept));
}

QString KeptNotRecordedText(const KeptCommit& kept, const QString& reason)
{
    // Tells that the outcome was found but not which one it is, and holds the cashier back from a
    // repeat until the disk can be written.
    return QStringLiteral("上次无法确认的%1已经查明结果，但本机未能把结果记在磁盘上（%2）：\n%3\n"
                          "请检查本机磁盘（文件夹能否写入、是否已满）后再试；在此之前不要重复收款，也不要重做。")
        .arg(kept.particulars.operation, reason, kept.describe());
}

QString KeptUntraceableText(const KeptCommit& kept)
{
    // No record is named here: the cashier gets the subject whose entries are to be compared by
    // hand.
    return QStringLiteral("与数据库服务器的连接在提交时断开，本机无法查明本次%1是否已经完成：\n%2\n"
                          "请手工记下，连接恢复后在%3的记录中核对是否已有这次%1；核对之前不要重复收款，也不要重做本次%1！")
        .arg(kept.particulars.operation, kept.describe(),
             kept.particulars.subjectText.isEmpty() ? kept.particulars.subject : kept.particulars.subjectText);
}

QString KeptUnreadKeyText(const KeptCommit& kept)
{
    // KeptRecordText gives the operation's own record here only while commit.key is empty or does
    // not tell; otherwise it would name the key's record, against what the sentence says. The
    // unreadable value is shown just as it was read.
    return QStringLiteral("本机文件中记着的这次%1的查明记录已被改动，无法读取（'%2'）：\n%3\n"
                          "本机改按这次%1本身的记录（%4）查明是否已经完成；查明之前不要重复收款，也不要重做。")
        .arg(kept.particulars.operation, kept.unreadKey, kept.describe(), KeptRecordText(kept));
}

QString KeptSetAsideText(const QString& path)
{
    // Native separators, so that on Windows the path shows backslashes, as a person looking for
    // the file expects. The log row for the same event keeps the path as given.
    return QStringLiteral("本机保存未确认操作的文件已经损坏，无法读取，已原样另存为：\n%1\n"
                          "其中记着的操作本机无法再自动查明，请主管核对。")
        .arg(QDir::toNativeSeparators(path));
}

QString KeptFormerLeftText(const QList<KeptCommit>& kept, const QString& file, const QString& why)
{
    // One line for each operation, with its record where it has one, because the station will not
    // look these up itself while it cannot take them over.
    QStringList lines;
    for (const KeptCommit& k : kept) lines << toNoteByHand(k);
    return QStringLiteral("旧版本收银程序在下面的文件中记着本收银台以下未确认的操作，本机无法接管（%1）：\n%2\n%3\n"
                          "这些操作本机不会自动查明。请手工记下，由主管在数据库中核对是否已经完成；"
                          "或让本机可以写入该文件所在的文件夹，本机会自动接管并查明。核对之前不要重复收款，也不要重做。")
        .arg(why, QDir::toNativeSeparators(file), lines.join(u'\n'));
}

QString KeptSlipQuestion(const KeptCommit& kept)
{
    return QStringLiteral("是否打印这次%1的单据？\n%2").arg(kept.particulars.operation, kept.describe());
}

// ---- the error log's rows of a kept commit --------------------------------------

QString KeptUnknownLogText(const KeptCommit& kept)
{
    // LogOnly is tested first because nothing can be looked up for it, so neither a reason nor a
    // record belongs in its row.
    if (kept.state == KeptCommit::State::LogOnly) return QStringLiteral("提交结果未知（无从查询）：") + kept.describe();
    // Told the supervisor is to check it: the record to look up, as the
    // row of a reason found later names it.
    if (kept.cannotTell != CannotTellWhy::None)
        return QStringLiteral("提交结果未知（本机无法自动查明：%1），待主管核实，查找%2：")
                   .arg(reasonOf(kept), KeptRecordText(kept))
             + kept.describe();
    // No reason is set, so the question is still open for the station and the row does not call
    // for a supervisor.
    return QStringLiteral("提交结果未知：") + kept.describe();
}

QString KeptCannotTellLogText(const KeptCommit& kept)
{
    return QStringLiteral("提交结果本机无法自动查明（%1），待主管核实，查找%2：")
               .arg(reasonOf(kept), KeptRecordText(kept))
         + kept.describe();
}

QString KeptUnreadKeyLogText(const KeptCommit& kept)
{
    // describe() is added after arg() has run, so a percent sign in its free text is not read as a
    // marker.
    return QStringLiteral("提交结果未知，本机文件中记着的查明记录无法读取（'%1'），改按操作本身的记录查明：").arg(kept.unreadKey)
         + kept.describe();
}

QString KeptSettledLogText(const KeptCommit& kept, bool in, const QString& supervisor)
{
    // An empty supervisor means that the station found the outcome itself; otherwise the row names
    // who vouched for it.
    const QString outcome = in ? QStringLiteral("已经完成") : QStringLiteral("没有完成");
    const QString row = supervisor.isEmpty() ? QStringLiteral("提交结果已确认，%1：").arg(outcome)
                                             : QStringLiteral("提交结果已由主管 %1 核实，%2：").arg(supervisor, outcome);
    return row + kept.describe();
}

QString KeptSetAsideLogText(const QString& path)
{
    return QStringLiteral("保存未确认操作的文件已经损坏，已另存为：") + path;
}

QString KeptShownFailedText(const KeptCommit& kept)
{
    // Ends on a comma, as the first half of a sentence: the caller has to add the rest.
    // KeptSupervisorFailedText works the same way.
    return kept.particulars.operation + QStringLiteral("已经完成，但显示其结果时出错，");
}

QString KeptSupervisorFailedText()
{
    return QStringLiteral("主管确认时出错，");
}
