import { describe, expect, it } from 'vitest'
import { textBlock } from './mapText.js'

describe('map tooltip text', () => {
  it.each([
    ['<b>x</b> & <img src=x onerror=alert(1)>'],
    ['<script>alert(1)</script>'],
    ['plain text'],
  ])('shows %s literally, one text node per line', (text) => {
    const block = textBlock(['StatusText', text], { boldFirst: true })
    expect([...block.children].map((el) => el.tagName)).toEqual(['STRONG', 'DIV'])
    expect(block.querySelectorAll('img, b, script')).toHaveLength(0)
    expect(block.children[1].textContent).toBe(text)
    expect(block.children[1].childNodes).toHaveLength(1)
    expect(block.children[1].firstChild.nodeType).toBe(3)
  })
})
