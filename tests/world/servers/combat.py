"""Fights, loot and the merchant: the game server answers the client's attacks and skills with
the character messages that show them (attack and skill actions, hits, damage, the monster's
death, its drop), and the merchant's window with purchases and sales.

Every game connection in a map gets a `Fight` that sees the messages no other part of the
servers takes (`handle`). In the plain world it shares the player's inventory with the trades
(`Stock`); the fight scenario (world_servers.py --scenario combat, `configure`) puts every
character into the explorable area with the monsters in a row before it, and the fight makes
the inventory itself, with an upgrade in the backpack.
"""
import struct
import threading

# Character messages the game server sends.
C_AGENT_VALUE, C_AGENT_VALUE_FROM = 0xA0, 0xA1
C_AGENT_FLOAT, C_AGENT_FLOAT_FROM = 0xA3, 0xA4
C_SKILL_BAR_LOAD = 0xDB
C_ATTACK_TIMING = 0x36    # {agent, attack interval, modifier} (floats)
C_AGENT_STATE_FLAGS = 0xF1
C_AGENT_EQUIP_SLOT = 0x6F
C_AGENT_CREATE, C_AGENT_DESTROY, C_AGENT_SET_TEAM = 33, 34, 48
# Item messages the game server sends.
C_ITEM_PLACE, C_BAG_CREATE, C_GOLD_ADD, C_INVENTORY_CREATE = 0x141, 0x142, 0x143, 0x147
C_ITEM_MOVE, C_GOLD_SUB, C_ITEM_TAKEN, C_ITEM_NEW = 0x14E, 0x152, 0x15D, 0x166
C_ITEM_DELETE = 0x161
# Vendor messages the game server sends.
C_VENDOR_OPEN, C_VENDOR_AGENT, C_VENDOR_ITEMS, C_VENDOR_DONE = 0xC4, 0xC5, 0xC6, 0xCD
C_LIST_APPEND = 0xD8
C_UPGRADE_SLOT = 0x16E    # {first, the slot word, values}: the client answers with 0x86

# What the client sends about its fight and its items.
G_SKILL_USE_ON_TARGET, G_SKILL_USE, G_CORE_ACTION = 0x1F, 0x20, 0x2D
G_SKILL_CHECKED_USE, G_SKILL_CHECKED_ALT = 0x4D, 0x2E  # {skill, copy, target, announce}
G_PICK_UP = 0x46          # world action 3 on an agent: an item on the ground
G_ITEM_USE = 0x37         # an item used from the inventory (equippable: put on)
G_ITEM_TO_BAG = 0x79      # {item, bag, slot}
G_UPGRADE_TARGET, G_UPGRADE_APPLY = 0x87, 0x86
G_TALK, G_NPC_ACTION = 0x3A, 0x40    # world actions 1 and 2 on an agent
G_TRANSACT = 0x51         # {kind, give gold, give items, receive gold, receive items}
# The same with a count per item: {kind, give gold, give items, give counts, receive gold,
# receive items, receive counts} (the buy page always names the quantity it buys).
G_TRANSACT_COUNTED = 0x54
TRANSACTION_BUY, TRANSACTION_SELL = 1, 11
# The merchant sells at twice an item's value (its price factor is 1) and buys at the value.
BUY_MARKUP = 2

# Agent value kinds (the client's character service turns them into view actions).
V_HIT = 1             # the blow of an attack lands (action 0)
V_ATTACK_STOP = 3     # (action 2)
V_ATTACK = 4          # an attack on the source agent begins (action 3)
V_HEALTH_MAX = 41
V_ENERGY_MAX = 42
V_SKILL_STOP = 49     # (action 19)
V_SKILL_ATTACK = 50   # an attack skill on the source agent (action 21)
V_SKILL_RESULT = 58   # a cast skill takes effect (action 22)
V_SKILL_ACTIVATE = 60  # a skill is cast on the source agent (action 25)
V_PICK_UP = 39        # (action 13)
F_DAMAGE = 16         # a fraction of the maximum, from the source agent
F_HEALTH = 33         # the health bar's fraction
F_CAST_TIME = 61      # seconds the next activation takes

STATUS_DEAD = 0x10
HEALTH = 100
ENERGY = 20
SKILL_BAR_KEYS = 8
CAST_SECONDS = 0.75
ATTACK_SECONDS = 1.0
SKILL_DAMAGE = 35
ATTACK_DAMAGE = 25
# The player's inventory: the equipment and the backpack (bag slot 1).
INVENTORY = 1
BAG_TYPE_BASIC, BAG_TYPE_EQUIP = 1, 2
EQUIP_BAG, EQUIP_SLOTS = 1, 9
BACKPACK, BACKPACK_SLOT, BACKPACK_SLOTS = 2, 1, 20
ITEM_FLAG_WEAPON_READY = 0x2000000
AGENTDEF_ITEM = 4
EQUIP_SLOT_WEAPON = 0
DROP_ITEM = 0x101           # the monster's drop: the world's first weapon
DROP_AGENT = 0x40
WARE_ITEM_BASE = 0x200      # the merchant's goods: one item per ware
BOUGHT_ITEM_BASE = 0x300    # what the player buys: fresh items
UPGRADE_ITEM, ITEM_TYPE_UPGRADE = 0x110, 8  # an upgrade the player carries from the start
ITEM_FLAG_UPGRADE_KIND = 0x10000  # the kind of upgrade a weapon of the world takes
ITEM_FLAG_TOOL = 0x1000000        # used by picking it up onto another item
CODE_UPGRADE_TARGET = 603         # code word: the item type an upgrade is for
BACKPACK_ITEM = 0x120       # the backpack's own item (the world's bag): a bag pane opens on it
UPGRADE_SLOT_WORD = 1
# Where the scenario's monster stands: this far in front of the player's spawn (facing +x) and
# a little to its right, so that the player's own figure does not hide it (its death is seen);
# the merchant stands further on, to the side.
MONSTER_AHEAD = 350.0
MONSTER_ASIDE = -150.0
MONSTER_STEP = 150.0
SCENARIO_MONSTERS = 2
MERCHANT_AT = (600.0, -300.0)
# Where the drop falls from the monster: nearer and to the player's left, so that it is not
# hidden behind the player's own figure and a click finds it.
DROP_OFFSET = (-100.0, 150.0 - MONSTER_ASIDE)
# Team tokens: the monster's differs from the player's (0), so it is an enemy; the merchant's
# is a neutral one.
MONSTER_TEAM = 2
NEUTRAL_TEAM = 0x6E6F6E63


def f32_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


class Stock:
    """What one player carries in its backpack: gold and items by id (item -> (world item
    index, slot))."""

    def __init__(self, gold):
        self.gold = gold
        self.items = {}

    def free_slot(self):
        used = {slot for _, slot in self.items.values()}
        return next((s for s in range(BACKPACK_SLOTS) if s not in used), None)


def configure(world):
    """Turns the world into the fight scenario: every character stands in the explorable
    area (the servers announce its files as for any entry; give qv the full archive, so that
    it finds them in place), and the monsters wait near the spawn, one behind
    the other."""
    explorable = world.maps["explorable"]
    mission = int(explorable["mission"])
    for c in world.characters:
        c["mission"] = mission
        c["summary"] = world.summary_of(c)
    sx, sy = (float(v) for v in explorable["spawn"])
    monsters = [a for a in world.agents if a.get("kind") == "monster"]
    world.agents = [a for a in world.agents if a.get("kind") != "monster"]
    for i, m in enumerate(monsters[:SCENARIO_MONSTERS]):
        monster = dict(m)
        monster.update({"map": "explorable",
                        "position": [sx + MONSTER_AHEAD + i * MONSTER_STEP, sy + MONSTER_ASIDE]})
        monster.pop("patrol", None)
        world.agents.append(monster)
    for merchant in (a for a in world.agents if a.get("kind") == "merchant"):
        merchant.update({"map": "explorable",
                         "position": [sx + MERCHANT_AT[0], sy + MERCHANT_AT[1]]})
    world.fight = True


class Fight:
    """One player's fight in one game connection. `send(msg_id, values)` is the session's."""

    def __init__(self, session, log, world_data, coded_id):
        self.session, self.log = session, log
        self.coded_id = coded_id
        self.items = world_data.get("items", [])
        self.stock = Stock(int(world_data.get("starting_gold", 0)))
        self.equipped = {}  # item id -> (world item index, its equipment slot)
        self.made = {}  # item id -> (world item index, its price) of the items made here
        self.wares = [int(w) for w in world_data.get("merchant", {}).get("wares", [])]
        self.bought = 0
        self.player = 0
        self.merchant = 0
        self.health = {}  # monster -> its health; 0: dead
        self.skills = []
        self.attacking = 0  # the monster under attack
        self.dropped = False
        self.lock = threading.Lock()
        self.timers = []

    def send(self, msg_id, values):
        self.session.send(msg_id, values)

    def later(self, seconds, action):
        timer = threading.Timer(seconds, self._guarded, args=(action,))
        timer.daemon = True
        with self.lock:
            self.timers.append(timer)
        timer.start()

    def _guarded(self, action):
        if self.session.closed.is_set():
            return
        try:
            action()
        except OSError:
            pass

    def stop(self):
        with self.lock:
            for timer in self.timers:
                timer.cancel()

    # The map's agents are there -----------------------------------------------------------
    def on_spawned(self, player, agents, profession_skills, stock=None):
        """The player's agent, {kind: [agents]} of the map's agents and the player's skills;
        `stock`, the inventory the player already has (else the fight makes one)."""
        self.player = player
        monsters = agents.get("monster", [])
        self.merchant = (agents.get("merchant") or [0])[0]
        for monster in monsters:
            self.health[monster] = HEALTH
            self.send(C_AGENT_SET_TEAM, [monster, MONSTER_TEAM])
        if self.merchant:
            self.send(C_AGENT_SET_TEAM, [self.merchant, NEUTRAL_TEAM])
        self.skills = list(profession_skills)[:SKILL_BAR_KEYS]
        bar = self.skills + [0] * (SKILL_BAR_KEYS - len(self.skills))
        self.send(C_SKILL_BAR_LOAD, [player, bar, [0] * SKILL_BAR_KEYS, 1])
        for agent in [player] + monsters:
            self.send(C_ATTACK_TIMING, [agent, f32_bits(ATTACK_SECONDS), f32_bits(1.0)])
            self.send(C_AGENT_VALUE, [V_HEALTH_MAX, agent, HEALTH])
            self.send(C_AGENT_VALUE, [V_ENERGY_MAX, agent, ENERGY])
            self.send(C_AGENT_FLOAT, [F_HEALTH, agent, f32_bits(1.0)])
        if stock is None:
            self.make_inventory()
        else:
            self.stock = stock
        for index in self.wares:
            self.new_item(WARE_ITEM_BASE + index, index)
        self.log.write("game", self.session.conn_id, "fight", player=player,
                       monsters=monsters, skills=self.skills)

    def make_inventory(self):
        """The equipment, a backpack with the world's bag as its item, the starting gold and an
        upgrade for the world's first weapon in the backpack's last slot."""
        self.send(C_INVENTORY_CREATE, [INVENTORY, 0])
        self.send(C_BAG_CREATE, [INVENTORY, BAG_TYPE_EQUIP, 0, EQUIP_BAG, EQUIP_SLOTS, 0])
        bag = next((i for i in self.items if i.get("kind") == "bag"), None)
        bag_item = BACKPACK_ITEM if bag is not None and self.new_item(
            BACKPACK_ITEM, int(bag["index"])) else 0
        self.send(C_BAG_CREATE, [INVENTORY, BAG_TYPE_BASIC, BACKPACK_SLOT, BACKPACK,
                                 BACKPACK_SLOTS, bag_item])
        if self.stock.gold:
            self.send(C_GOLD_ADD, [INVENTORY, self.stock.gold])
        weapon = next((i for i in self.items if i.get("kind") == "weapon"), None)
        if weapon is not None and self.new_item(UPGRADE_ITEM, int(weapon["index"]),
                                                ITEM_TYPE_UPGRADE):
            self.place(UPGRADE_ITEM, BACKPACK, BACKPACK_SLOTS - 1, C_ITEM_PLACE)

    def holds(self, item):
        return item in self.stock.items or item in self.equipped

    def value_of(self, item):
        """An item's price: the record it was made with here, else (an item of the player's
        stock or a trade) its world item's value."""
        if item in self.made:
            return self.made[item][1]
        if item in self.stock.items:
            d = self.item_def(self.stock.items[item][0])
            return None if d is None else int(d.get("value", 0))
        return None

    # What the client says -------------------------------------------------------------------
    def handle(self, msg_id, values):
        if msg_id == G_SKILL_USE_ON_TARGET:
            self.use_skill(values[1], values[3])
        elif msg_id == G_SKILL_USE:
            self.use_skill(values[1], self.attacking)
        elif msg_id in (G_SKILL_CHECKED_USE, G_SKILL_CHECKED_ALT):
            self.use_skill(values[0], values[2])
        elif msg_id == G_CORE_ACTION:
            self.act_on(values[0])
        elif msg_id == G_PICK_UP:
            self.pick_up(values[0])
        elif msg_id == G_ITEM_USE:
            self.equip(values[0])
        elif msg_id == G_ITEM_TO_BAG:
            self.move(values[0], values[1], values[2])
        elif msg_id in (G_TALK, G_NPC_ACTION):
            self.talk_to(values[0])
        elif msg_id == G_TRANSACT:
            self.transact(*values)
        elif msg_id == G_TRANSACT_COUNTED:
            kind, give_gold, give_items, give_counts, take_gold, take_items, take_counts = values
            # One count per item, each 1: the world's items are single ones.
            if len(give_counts) != len(give_items) or len(take_counts) != len(take_items) \
                    or any(c != 1 for c in give_counts + take_counts):
                self.log.write("game", self.session.conn_id, "declined", kind=kind,
                               counts=give_counts + take_counts)
            else:
                self.transact(kind, give_gold, give_items, take_gold, take_items)
        elif msg_id in (G_UPGRADE_TARGET, G_UPGRADE_APPLY):
            self.log.write("game", self.session.conn_id, "upgrade", id=msg_id, fields=values)
            if msg_id == G_UPGRADE_TARGET and self.holds(values[1]):
                # The slot the upgrade would take: the client names the upgrade with it.
                self.send(C_UPGRADE_SLOT, [0, UPGRADE_SLOT_WORD, []])
        else:
            return False
        return True

    def alive(self, agent):
        return self.health.get(agent, 0) > 0

    def use_skill(self, skill, target):
        if skill not in self.skills:
            self.log.write("game", self.session.conn_id, "skill refused", skill=skill,
                           target=target)
            return
        if not self.alive(target):
            target = 0
        self.log.write("game", self.session.conn_id, "skill", skill=skill, target=target)
        self.send(C_AGENT_FLOAT, [F_CAST_TIME, self.player, f32_bits(CAST_SECONDS)])
        self.send(C_AGENT_VALUE_FROM, [V_SKILL_ACTIVATE, self.player, target, skill])
        self.later(CAST_SECONDS, lambda: self.skill_lands(target))

    def skill_lands(self, target):
        self.send(C_AGENT_VALUE, [V_SKILL_RESULT, self.player, 0])
        if target:
            self.damage(target, SKILL_DAMAGE)
        self.send(C_AGENT_VALUE, [V_SKILL_STOP, self.player, 0])

    def act_on(self, agent):
        """The core action on an agent: on a monster, an attack that goes on until it dies."""
        if not self.alive(agent) or self.attacking:
            return
        self.attacking = agent
        self.log.write("game", self.session.conn_id, "attack", target=agent)
        self.send(C_AGENT_VALUE_FROM, [V_ATTACK, self.player, agent, 0])
        self.later(ATTACK_SECONDS, self.swing)

    def swing(self):
        target = self.attacking
        if not self.alive(target):
            return
        self.send(C_AGENT_VALUE, [V_HIT, self.player, 0])
        self.damage(target, ATTACK_DAMAGE)
        if self.alive(target):
            self.later(ATTACK_SECONDS, self.swing)

    def damage(self, monster, amount):
        with self.lock:
            if not self.alive(monster):
                return
            health = self.health[monster] = max(0, self.health[monster] - amount)
        self.send(C_AGENT_FLOAT_FROM, [F_DAMAGE, monster, self.player,
                                       f32_bits(-amount / float(HEALTH))])
        self.send(C_AGENT_FLOAT, [F_HEALTH, monster, f32_bits(health / float(HEALTH))])
        self.log.write("game", self.session.conn_id, "damage", target=monster, health=health)
        if not health:
            self.die(monster)

    def die(self, monster):
        if self.attacking == monster:
            self.attacking = 0
            self.send(C_AGENT_VALUE, [V_ATTACK_STOP, self.player, 0])
        self.send(C_AGENT_STATE_FLAGS, [monster, STATUS_DEAD])
        self.log.write("game", self.session.conn_id, "death", agent=monster)
        if not self.dropped:
            self.dropped = True
            self.drop(monster)

    # The drop, picked up and put on ------------------------------------------------------
    def item_def(self, index):
        return next((i for i in self.items if int(i.get("index", -1)) == index), None)

    def new_item(self, item_id, index, item_type=None):
        """An item record of the world's item `index` under a fresh id (of another type when
        `item_type` says so: an upgrade made for that item's type)."""
        d = self.item_def(index)
        if d is None:
            return False
        code = []
        if item_type is None or item_type == int(d["item_type"]):
            item_type = int(d["item_type"])
            flags = ITEM_FLAG_WEAPON_READY if d.get("kind") == "weapon" else 0
        elif item_type == ITEM_TYPE_UPGRADE:
            # An upgrade picked up onto what it fits: the item type it is for in its code.
            flags = ITEM_FLAG_UPGRADE_KIND | ITEM_FLAG_TOOL
            code = [[(CODE_UPGRADE_TARGET << 20) | (int(d["item_type"]) << 8)]]
        else:
            flags = 0
        self.made[item_id] = (index, int(d.get("value", 0)))
        self.send(C_ITEM_NEW, [item_id, int(d["model_file"]), item_type, 0, 0, 0, 0,
                               flags, self.made[item_id][1], 0, 1,
                               self.coded_id(int(d.get("name_text", 0))), code])
        return True

    def drop(self, monster):
        """The first monster to die leaves the world's first weapon where it fell."""
        weapon = next((i for i in self.items if i.get("kind") == "weapon"), None)
        if weapon is None or not self.new_item(DROP_ITEM, int(weapon["index"])):
            return
        x, y = self.session.agent_positions.get(monster, (0.0, 0.0))
        record = self.session.agent_record(DROP_AGENT, DROP_ITEM, x + DROP_OFFSET[0],
                                           y + DROP_OFFSET[1])
        record[2] = AGENTDEF_ITEM
        self.send(C_AGENT_CREATE, record)
        self.log.write("game", self.session.conn_id, "drop", item=DROP_ITEM, agent=DROP_AGENT)

    def pick_up(self, agent):
        slot = self.stock.free_slot()
        if agent != DROP_AGENT or self.holds(DROP_ITEM) or slot is None:
            return
        self.send(C_AGENT_VALUE, [V_PICK_UP, self.player, 0])
        self.send(C_ITEM_TAKEN, [DROP_ITEM, self.player])
        self.send(C_AGENT_DESTROY, [DROP_AGENT])
        self.place(DROP_ITEM, BACKPACK, slot, C_ITEM_PLACE)
        self.log.write("game", self.session.conn_id, "picked up", item=DROP_ITEM)

    def place(self, item, bag, slot, msg_id):
        """The item into a backpack slot (where a trade finds it) or the equipment."""
        index, _ = self.stock.items.pop(item, None) or self.equipped.pop(item, None) \
            or self.made[item]
        if bag == BACKPACK:
            self.stock.items[item] = (index, slot)
        else:
            self.equipped[item] = (index, slot)
        self.send(msg_id, [INVENTORY, item, bag, slot])

    def move(self, item, bag, slot):
        if not self.holds(item):
            return
        if bag == EQUIP_BAG:
            self.equip(item)
        elif bag == BACKPACK:
            self.place(item, bag, slot, C_ITEM_MOVE)
            self.send(C_AGENT_EQUIP_SLOT, [self.player, EQUIP_SLOT_WEAPON, 0])

    def equip(self, item):
        if item not in self.stock.items:
            return
        self.place(item, EQUIP_BAG, EQUIP_SLOT_WEAPON, C_ITEM_MOVE)
        self.send(C_AGENT_EQUIP_SLOT, [self.player, EQUIP_SLOT_WEAPON, item])
        self.log.write("game", self.session.conn_id, "equipped", item=item,
                       slot=EQUIP_SLOT_WEAPON)

    # The merchant -----------------------------------------------------------------------------
    def talk_to(self, agent):
        """Talking to the merchant opens its window: the goods to buy, and the sell page."""
        if agent != self.merchant or not self.merchant:
            return
        self.send(C_VENDOR_AGENT, [self.merchant])
        goods = [WARE_ITEM_BASE + i for i in self.wares]
        self.send(C_LIST_APPEND, [[0] + goods[:7]])
        self.send(C_VENDOR_ITEMS, [TRANSACTION_BUY, ""])
        self.send(C_VENDOR_OPEN, [TRANSACTION_SELL, 0])
        self.log.write("game", self.session.conn_id, "merchant", goods=goods)

    def transact(self, kind, give_gold, give_items, take_gold, take_items):
        if kind == TRANSACTION_BUY and len(take_items) == 1 and not give_items:
            ware = take_items[0]
            price = self.value_of(ware)
            price = None if price is None else price * BUY_MARKUP
            slot = self.stock.free_slot()
            if ware - WARE_ITEM_BASE not in self.wares or price is None or slot is None \
                    or give_gold != price or price > self.stock.gold:
                self.log.write("game", self.session.conn_id, "declined", kind=kind, item=ware)
                return
            self.bought += 1
            item = BOUGHT_ITEM_BASE + self.bought
            self.new_item(item, ware - WARE_ITEM_BASE)
            self.place(item, BACKPACK, slot, C_ITEM_PLACE)
            self.stock.gold -= price
            self.send(C_GOLD_SUB, [INVENTORY, price])
            self.send(C_VENDOR_DONE, [kind])
            self.log.write("game", self.session.conn_id, "bought", item=item, price=price,
                           gold=self.stock.gold)
        elif kind == TRANSACTION_SELL and len(give_items) == 1 and not take_items:
            item = give_items[0]
            price = self.value_of(item)
            if item not in self.stock.items or price is None or take_gold != price:
                self.log.write("game", self.session.conn_id, "declined", kind=kind, item=item)
                return
            del self.stock.items[item]
            self.send(C_ITEM_DELETE, [0, item])
            self.stock.gold += price
            self.send(C_GOLD_ADD, [INVENTORY, price])
            self.send(C_VENDOR_DONE, [kind])
            self.log.write("game", self.session.conn_id, "sold", item=item, price=price,
                           gold=self.stock.gold)
        else:
            self.log.write("game", self.session.conn_id, "declined", kind=kind)
