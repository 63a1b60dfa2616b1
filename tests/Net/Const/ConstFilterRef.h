// A second, plain implementation of the chat filter for the tests and the
// benchmark: a builder of node tables from word lists (independent of the
// generator script) and a naive matcher that searches the text for each word.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Net/Const/ConstFilterChat.h"

namespace filterref {

// Turns word lists into node tables and back, and masks a text by direct search, so that a
// table-driven filter can be checked against a plain one. Table grows a tree from Words and
// flattens it into the array that its ConstFilterTable points to; WordsOf walks such an array back
// into Words, and NaiveFilter takes a list of them and masks the text in place. An action of 0
// means in all of these that no word ends there at that level. A Table must outlive the view that
// Get returns.
struct Word {
    std::u16string text;
    std::array<uint8_t, 3> actions; // levels 1, 2, 3
};

// A node table in the generator's layout: the root's children first, then breadth
// first, each node's children consecutive and sorted.
class Table {
public:
    explicit Table(const std::vector<Word>& words) {
        struct Node {
            // The map keeps siblings sorted by character, so the flattening below needs no sort of
            // its own.
            std::map<char16_t, std::unique_ptr<Node>> children;
            std::array<uint8_t, 3> actions{};
        };
        Node root;
        for (const Word& w : words) {
            Node* n = &root;
            for (char16_t c : w.text) {
                auto& child = n->children[c];
                if (!child)
                    child = std::make_unique<Node>();
                n = child.get();
            }
            // A word listed twice keeps the actions of its last entry. Nodes where no word ends
            // keep zeros.
            n->actions = w.actions;
        }
        std::vector<const Node*> order;
        for (auto& [c, child] : root.children) {
            m_nodes.push_back({c, 0, 0, {child->actions[0], child->actions[1], child->actions[2]}});
            order.push_back(child.get());
        }
        // order[i] is the source of m_nodes[i], and both grow while the loop runs. For "ab", "ac",
        // "d" the roots a and d take 0 and 1; node 0 then gets firstChild 2 and childCount 2, with
        // b and c at 2 and 3.
        for (size_t i = 0; i < order.size(); ++i) {
            const Node* n = order[i];
            m_nodes[i].firstChild = n->children.empty() ? 0 : uint16_t(m_nodes.size());
            m_nodes[i].childCount = uint16_t(n->children.size());
            for (auto& [c, child] : n->children) {
                m_nodes.push_back(
                    {c, 0, 0, {child->actions[0], child->actions[1], child->actions[2]}});
                order.push_back(child.get());
            }
        }
        // Taken last, because push_back may move the nodes and leave an earlier pointer stale.
        m_table = {m_nodes.data(), uint32_t(m_nodes.size()), uint16_t(root.children.size())};
    }
    const ConstFilterTable& Get() const { return m_table; }
    const std::vector<FilterRec>& Nodes() const { return m_nodes; }

private:
    std::vector<FilterRec> m_nodes;
    ConstFilterTable m_table{};
};

// The words of a node table, with their actions.
inline std::vector<Word> WordsOf(const ConstFilterTable& table) {
    std::vector<Word> words;
    struct Item {
        uint32_t first, count;
        std::u16string prefix;
    };
    std::vector<Item> todo = {{0, table.rootCount, u""}};
    while (!todo.empty()) {
        Item item = todo.back();
        todo.pop_back();
        for (uint32_t i = item.first; i < item.first + item.count; ++i) {
            const FilterRec& n = table.nodes[i];
            std::u16string text = item.prefix + n.character;
            // A word may end at an inner node, so children are still queued: "ab" and "abc" both
            // come out.
            if (n.level[0] || n.level[1] || n.level[2])
                words.push_back({text, {n.level[0], n.level[1], n.level[2]}});
            if (n.childCount)
                todo.push_back({n.firstChild, n.childCount, text});
        }
    }
    return words;
}

// Masks every accepted occurrence of each word on its own: the union is what the
// tree's longest-match states mask.
inline void NaiveFilter(const std::vector<Word>& words, char16_t* text, int level,
                        std::u16string& copy) {
    if (level < 1 || level > 3)
        return;
    size_t length = 0;
    while (text[length])
        ++length;
    // Matching reads the copy while marks go to the text, so a word masked earlier cannot hide an
    // overlapping one.
    copy.resize(length + 1);
    for (size_t i = 0; i <= length; ++i)
        copy[i] = ConstFilterChatNormalize(text[i]);
    for (const Word& w : words) {
        const uint8_t action = w.actions[level - 1];
        if (!action || w.text.empty())
            continue;
        const char16_t first = w.text[0];
        for (size_t s = 0; s < length; ++s) {
            if (copy[s] != first)
                continue;
            // s and p bound the match, j counts matched letters. "b a d" matches "bad" with s = 0,
            // p = 4 and blank set.
            size_t p = s, j = 0;
            bool blank = false;
            for (;;) {
                if (copy[p] != w.text[j])
                    break;
                if (++j == w.text.size())
                    break;
                ++p;
                while (copy[p] == u' ') {
                    blank = true;
                    ++p;
                }
            }
            if (j != w.text.size())
                continue;
            const bool wordStart = s == 0 || copy[s - 1] == u' ';
            const bool wordEnd = copy[p + 1] == 0 || copy[p + 1] == u' ';
            bool accept = false;
            // "bad" in "badly" passes actions 1 to 3 but not 4; "b ad" passes only 2. Other values
            // accept nothing.
            switch (action) {
            case 1:
                accept = !blank;
                break;
            case 2:
                accept = true;
                break;
            case 3:
                accept = !blank && wordStart;
                break;
            case 4:
                accept = !blank && wordStart && wordEnd;
                break;
            }
            if (accept)
                for (size_t q = s; q <= p; ++q)
                    if (copy[q] != u' ')
                        text[q] = u'-';
        }
    }
}

} // namespace filterref
